// Starting this program elevated through the shell ("runas"), and the pipe
// that carries the elevated run's standard output back to the caller: an
// elevated process cannot inherit the caller's handles.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <stdio.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/system_random.h"
#include "platform/processes/elevation.h"
#include "platform/processes/quoted_argument_win.h"

namespace update {
namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::wstring PipePath(std::u16string_view name) { return L"\\\\.\\pipe\\" + Wide(name); }

std::u16string NewEventPipeName() {
  std::array<std::uint8_t, 16> bytes{};
  if (!FillRandomBytes(bytes)) return {};
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string name = u"update-events-";
  for (const std::uint8_t b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  return name;
}

struct Relay {
  HANDLE pipe;
  const std::function<void(std::string_view)>* relay;
};

DWORD WINAPI RelayPipe(void* context) {
  const Relay& relay = *static_cast<Relay*>(context);
  if (!::ConnectNamedPipe(relay.pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 0;
  std::array<char, 4096> buffer{};
  DWORD read = 0;
  while (::ReadFile(relay.pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
    (*relay.relay)(std::string_view(buffer.data(), read));
  }
  return 0;
}

// Ends a relay still waiting for a run that never connected: its wait
// returns for this client, which sends nothing. Refused (the pipe's one
// instance taken) when the run did connect; its relay then ends with it.
void ReleaseWaitingRelay(std::u16string_view name) {
  const HANDLE self = ::CreateFileW(PipePath(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (self != INVALID_HANDLE_VALUE) ::CloseHandle(self);
}

}  // namespace

bool CanAskForElevation() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool known = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  ::CloseHandle(token);
  // Wine runs every process elevated: there it never asks.
  return known && elevation.TokenIsElevated == 0;
}

ElevatedRun RunElevatedRelaying(std::u16string_view program,
                                const std::function<std::vector<std::u16string>(const std::u16string&)>& arguments,
                                const std::function<void(std::string_view)>& relay) {
  ElevatedRun run;
  const std::u16string name = NewEventPipeName();
  if (name.empty()) return run;
  const HANDLE pipe = ::CreateNamedPipeW(
      PipePath(name).c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    run.system_code = static_cast<long>(::GetLastError());
    return run;
  }
  std::wstring parameters;
  for (const std::u16string& arg : arguments(name)) {
    if (!parameters.empty()) parameters += L' ';
    AppendQuoted(parameters, Wide(arg));
  }
  const std::wstring file = Wide(program);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOASYNC: the prompt is answered before the call returns. Under Wine
  // "runas" elevates nothing and starts the program as "open" would.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  // An elevated program may start elsewhere: relative paths on its command
  // line mean what they meant here.
  std::wstring here(MAX_PATH, L'\0');
  here.resize(::GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data()));
  if (!here.empty() && here.size() < MAX_PATH) info.lpDirectory = here.c_str();
  if (!::ShellExecuteExW(&info) || info.hProcess == nullptr) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(pipe);
    run.outcome = code == ERROR_CANCELLED ? ElevatedRun::Outcome::kDeclined : ElevatedRun::Outcome::kNotStarted;
    run.system_code = static_cast<long>(code);
    return run;
  }
  Relay context{pipe, &relay};
  // A thread of the system's own: mingw's threads do not always start
  // under Wine.
  const HANDLE relaying = ::CreateThread(nullptr, 0, RelayPipe, &context, 0, nullptr);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(info.hProcess, &status);
  ::CloseHandle(info.hProcess);
  if (relaying != nullptr) {
    ReleaseWaitingRelay(name);
    ::WaitForSingleObject(relaying, INFINITE);
    ::CloseHandle(relaying);
  }
  ::CloseHandle(pipe);
  run.outcome = ElevatedRun::Outcome::kEnded;
  run.exit_status = static_cast<int>(status);
  return run;
}

std::u16string OwnProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return std::u16string(path.begin(), path.begin() + n);
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

bool SendStandardOutputTo(std::u16string_view pipe) {
  if (!IsEventPipeName(pipe)) return false;
  const HANDLE handle =
      ::CreateFileW(PipePath(pipe).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    return false;
  }
  ::fflush(stdout);
  const bool sent = ::_dup2(descriptor, ::_fileno(stdout)) == 0;
  ::_close(descriptor);
  if (sent) ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stdout))));
  return sent;
}

}  // namespace update
