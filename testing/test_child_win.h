#pragma once

// Copies of testing/test_child_main_win.cc's program for the Windows tests:
// each copy under a name of the test's choosing, its arguments read back.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/text/utf.h"

namespace update::testing {

// The program sits in the build's top folder, one up from each test binary.
inline std::wstring TestChildProgram() {
  const std::u16string folder = ExecutableFolder();
  return std::wstring(folder.begin(), folder.end()) + L"\\..\\update_test_child.exe";
}

// Copies the program to `path`; false when it cannot.
inline bool CopyTestChild(const std::wstring& path) {
  return ::CopyFileW(TestChildProgram().c_str(), path.c_str(), FALSE) != 0;
}

inline std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  ::CloseHandle(file);
  return bytes;
}

inline std::vector<std::string> SplitAtNul(const std::string& bytes) {
  std::vector<std::string> args;
  std::size_t from = 0;
  for (std::size_t nul = bytes.find('\0'); nul != std::string::npos; nul = bytes.find('\0', from)) {
    args.push_back(bytes.substr(from, nul - from));
    from = nul + 1;
  }
  return args;
}

// The arguments of each start of the copy at `path`, sorted, once `count`
// starts have written them (or after a generous while, when fewer did).
inline std::vector<std::vector<std::string>> RecordedCalls(const std::wstring& path, std::size_t count) {
  const std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  std::vector<std::wstring> files;
  for (int i = 0; i < 3000; ++i) {
    files.clear();
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path + L".*.args").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        files.push_back(folder + found.cFileName);
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    if (files.size() >= count) break;
    ::Sleep(10);
  }
  std::vector<std::vector<std::string>> calls;
  for (const auto& file : files) calls.push_back(SplitAtNul(ReadWholeFile(file)));
  std::sort(calls.begin(), calls.end());
  return calls;
}

// The arguments the copy at `path` was started with, once it has written
// them; nullopt when it never did.
inline std::optional<std::vector<std::string>> RecordedArguments(const std::wstring& path) {
  auto calls = RecordedCalls(path, 1);
  if (calls.empty()) return std::nullopt;
  return calls.front();
}

// A copy started with CreateProcessW and "--sleep": it runs until it is
// ended, and is ended when the object goes.
class SleepingChild {
 public:
  explicit SleepingChild(const std::wstring& path) {
    std::wstring line = L"\"" + path + L"\" --sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started)) {
      return;
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<int>(started.dwProcessId);
    // Running for sure once it has written its arguments.
    (void)RecordedArguments(path);
  }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;
  ~SleepingChild() {
    if (process_ == nullptr) return;
    ::TerminateProcess(process_, 9);
    ::WaitForSingleObject(process_, 10000);
    ::CloseHandle(process_);
  }

  [[nodiscard]] int Pid() const { return pid_; }
  // Whether it ends within a generous while.
  [[nodiscard]] bool Ends() const { return process_ != nullptr && ::WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0; }
  [[nodiscard]] bool Running() const { return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

 private:
  HANDLE process_ = nullptr;
  int pid_ = -1;
};

}  // namespace update::testing
