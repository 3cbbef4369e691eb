#pragma once

// For Windows tests: a program that keeps running from a file the test
// chose, so that the test can try to replace or lock around it.
#include <windows.h>

#include <string>

#include "testing/test_child_win.h"

namespace update::testing {

// A copy of the test child program (testing/test_child_win.h) at `path`
// (a full native path), started with "--sleep" so that it runs until ended.
// It inherits every inheritable handle, as a child started with its
// standard handles redirected does; its output goes nowhere. It is ended
// when the object goes.
class RunningCopy {
 public:
  explicit RunningCopy(const std::wstring& path) {
    if (!CopyTestChild(path)) return;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    std::wstring command = L"\"" + path + L"\" --sleep";
    started_ = ::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &startup, &process_) != 0;
    ::CloseHandle(null);
    // Running for sure once it has written its arguments.
    if (started_) (void)RecordedArguments(path);
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;
  ~RunningCopy() { End(); }

  [[nodiscard]] bool Started() const { return started_; }
  [[nodiscard]] bool Running() const { return started_ && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // Ends the program and waits until it is gone, file handles and all.
  void End() {
    if (!started_) return;
    ::TerminateProcess(process_.hProcess, 1);
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
    started_ = false;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

}  // namespace update::testing
