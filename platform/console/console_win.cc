#include <windows.h>

#include <string>

#include "platform/console/console.h"
#include "platform/text/utf.h"

namespace update {
namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

std::u16string Environment(const wchar_t* name) {
  std::wstring value(256, L'\0');
  while (true) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return {value.begin(), value.end()};
    }
    value.resize(n);
  }
}

}  // namespace

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

// A Windows session always has a desktop to open windows on.
bool DisplayAvailable() { return true; }

void WriteDiagnosticLine(std::u16string_view line) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // A console shows wide text whatever its code page; a file or pipe gets
  // UTF-8. One write either way, so that lines of concurrent writers do not
  // interleave.
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode)) {
    const std::u16string text = WithControlsShown(line) + u"\r\n";
    ::WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  std::string text = ToUtf8(WithControlsShown(line));
  text += '\n';
  ::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::u16string UserHomeFolder() {
  if (std::u16string profile = Environment(L"USERPROFILE"); !profile.empty()) return profile;
  const std::u16string drive = Environment(L"HOMEDRIVE");
  const std::u16string path = Environment(L"HOMEPATH");
  if (!drive.empty() && !path.empty()) return drive + path;
  // A drive alone: callers append "\name".
  const std::u16string system = Environment(L"SystemDrive");
  return system.empty() ? u"C:" : system;
}

std::u16string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return u".";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
  const auto slash = path.find_last_of(L"\\/");
  // A path is already in the core's form on Windows.
  return slash == std::wstring::npos ? u"." : std::u16string(path.begin(), path.begin() + slash);
}

}  // namespace update
