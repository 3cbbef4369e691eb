// Programs started with CreateProcessW, never through a shell.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes/program_runner.h"
#include "platform/processes/quoted_argument_win.h"

namespace update {
namespace {

std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  const std::size_t n = ::wcslen(suffix);
  return text.size() >= n &&
         ::CompareStringOrdinal(text.c_str() + text.size() - n, static_cast<int>(n), suffix, static_cast<int>(n),
                                TRUE) == CSTR_EQUAL;
}

// Only programs CreateProcessW runs itself: a .bat or .cmd would be run by
// cmd.exe, a shell with its own reading of the arguments.
bool IsProgramFile(const std::wstring& path) {
  return IsFile(path) && (EndsWithNoCase(path, L".exe") || EndsWithNoCase(path, L".com"));
}

// The extensions PATHEXT lists, in its order, those of programs only.
std::vector<std::wstring> ProgramExtensions() {
  std::wstring pathext(1024, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"PATHEXT", pathext.data(), static_cast<DWORD>(pathext.size()));
  pathext.resize(n > 0 && n < pathext.size() ? n : 0);
  if (pathext.empty()) pathext = L".COM;.EXE";
  std::vector<std::wstring> extensions;
  std::size_t from = 0;
  while (from <= pathext.size()) {
    const std::size_t semicolon = std::min(pathext.find(L';', from), pathext.size());
    const std::wstring extension = pathext.substr(from, semicolon - from);
    if (extension.size() == 4 && (EndsWithNoCase(extension, L".exe") || EndsWithNoCase(extension, L".com"))) {
      extensions.push_back(extension);
    }
    from = semicolon + 1;
  }
  return extensions;
}

std::optional<std::wstring> Search(const std::wstring& name, const wchar_t* extension) {
  std::wstring found(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::SearchPathW(nullptr, name.c_str(), extension, static_cast<DWORD>(found.size()), found.data(),
                                  nullptr);
    if (n == 0) return std::nullopt;
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

// The program's full path: a name with a folder part as it stands, any
// other looked up where the system looks (its own folders, then PATH), with
// the program extensions of PATHEXT when it has none of its own.
std::optional<std::wstring> FindProgram(std::u16string_view program) {
  const std::wstring name = Wide(program);
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return std::nullopt;
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    if (IsProgramFile(name)) return name;
    for (const auto& extension : ProgramExtensions()) {
      if (IsProgramFile(name + extension)) return name + extension;
    }
    return std::nullopt;
  }
  if (const auto found = Search(name, nullptr); found && IsProgramFile(*found)) return found;
  for (const auto& extension : ProgramExtensions()) {
    if (const auto found = Search(name, extension.c_str()); found && IsProgramFile(*found)) return found;
  }
  return std::nullopt;
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (Valid()) ::CloseHandle(h_);
  }
  [[nodiscard]] bool Valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  [[nodiscard]] HANDLE Get() const { return h_; }

 private:
  HANDLE h_;
};

// The null device, open for the child to inherit.
HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// The command line for CreateProcessW, or nothing when an argument holds a
// NUL. The first word is the program as named; the runtime reads it up to
// the next quote, with no escapes (a file name holds no quote).
std::optional<std::wstring> CommandLine(std::u16string_view program, const std::vector<std::u16string>& args) {
  std::wstring line = L"\"" + Wide(program) + L"\"";
  for (const auto& arg : args) {
    if (arg.find(u'\0') != std::u16string::npos) return std::nullopt;
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  return line;
}

// Starts the program with the null device as its standard handles, the
// only handles it inherits; its process handle, or nullptr.
HANDLE Launch(const std::wstring& path, std::optional<std::wstring> line, DWORD flags, const wchar_t* folder) {
  if (!line) return nullptr;
  const Handle input(OpenNul(GENERIC_READ));
  const Handle output(OpenNul(GENERIC_WRITE));
  if (!input.Valid() || !output.Valid()) return nullptr;
  // Only these two handles are inherited, not whatever else is inheritable
  // here (a pipe another thread is about to hand to its own child).
  HANDLE inherited[] = {input.Get(), output.Get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint8_t> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool initialised = size > 0 && ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  const bool listed = initialised && ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                                 inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = listed ? sizeof startup : sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = output.Get();
  startup.StartupInfo.hStdError = output.Get();
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION started{};
  const DWORD all_flags = flags | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok = ::CreateProcessW(path.c_str(), line->data(), nullptr, nullptr, TRUE, all_flags, nullptr, folder,
                                   &startup.StartupInfo, &started);
  if (initialised) ::DeleteProcThreadAttributeList(attributes);
  if (!ok) return nullptr;
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

}  // namespace

bool ProgramOnPath(std::u16string_view program) { return FindProgram(program).has_value(); }

bool StartProgram(std::u16string_view program, const std::vector<std::u16string>& args, int watch_ms) {
  const auto path = FindProgram(program);
  if (!path) return false;
  // CREATE_NO_WINDOW: a console program gets no console window of its own.
  const HANDLE process = Launch(*path, CommandLine(program, args), CREATE_NO_WINDOW, nullptr);
  if (process == nullptr) return false;
  bool gave_up = false;
  if (watch_ms > 0 && ::WaitForSingleObject(process, static_cast<DWORD>(watch_ms)) == WAIT_OBJECT_0) {
    DWORD code = 0;
    gave_up = !::GetExitCodeProcess(process, &code) || code != 0;
  }
  // Nothing waits for it: the handle is let go, and the system keeps
  // nothing of it once it ends.
  ::CloseHandle(process);
  return !gave_up;
}

bool StartDetached(std::u16string_view program, const std::vector<std::u16string>& args,
                   std::u16string_view folder) {
  const std::wstring path = Wide(program);
  const std::wstring place = Wide(folder);
  if (path.find(L'\0') != std::wstring::npos || place.find(L'\0') != std::wstring::npos ||
      !IsProgramFile(path)) {
    return false;
  }
  // DETACHED_PROCESS: no console at all, ours or a new one (an application
  // with windows wants none); its own group: a Ctrl+C in the console that
  // started us does not reach it.
  const HANDLE process =
      Launch(path, CommandLine(program, args), DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, place.c_str());
  if (process == nullptr) return false;
  ::CloseHandle(process);
  return true;
}

}  // namespace update
