// A child program for the Windows tests of starting and ending programs.
// It writes the arguments the C runtime gave it (UTF-8, a NUL after each)
// to "<its own path>.<its process id>.args", whole or not at all (after its
// working folder to "<...>.cwd"), then
// sleeps when its first argument is "--sleep" (until it is ended); with
// "--send-to-pipe NAME" it writes two lines to its standard output sent to
// that event pipe and ends with status 7; else it ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/processes/elevation.h"
#include "platform/text/utf.h"

int wmain(int argc, wchar_t** argv) {
  std::wstring own(32768, L'\0');
  own.resize(::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  std::string record;
  for (int i = 1; i < argc; ++i) {
    record += update::ToUtf8(std::u16string(argv[i], argv[i] + ::wcslen(argv[i])));
    record += '\0';
  }
  const std::wstring stem = own + L"." + std::to_wstring(::GetCurrentProcessId());
  std::wstring cwd(32768, L'\0');
  cwd.resize(::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  const std::string cwd_text = update::ToUtf8(std::u16string(cwd.begin(), cwd.end()));
  const HANDLE cwd_file = ::CreateFileW((stem + L".cwd").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (cwd_file == INVALID_HANDLE_VALUE) return 2;
  DWORD cwd_written = 0;
  ::WriteFile(cwd_file, cwd_text.data(), static_cast<DWORD>(cwd_text.size()), &cwd_written, nullptr);
  ::CloseHandle(cwd_file);
  const std::wstring partial = stem + L".partial";
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                  written == record.size();
  ::CloseHandle(file);
  if (!ok || !::MoveFileExW(partial.c_str(), (stem + L".args").c_str(), MOVEFILE_REPLACE_EXISTING)) return 2;
  if (argc > 1 && std::wstring(argv[1]) == L"--sleep") ::Sleep(300 * 1000);
  if (argc > 2 && std::wstring(argv[1]) == L"--send-to-pipe") {
    if (!update::SendStandardOutputTo(std::u16string(argv[2], argv[2] + ::wcslen(argv[2])))) return 3;
    std::fputs("line one\n", stdout);
    std::fputs("line two\n", stdout);
    std::fflush(stdout);
    return 7;
  }
  return 0;
}
