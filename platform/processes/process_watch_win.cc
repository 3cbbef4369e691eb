// A process watched through a handle opened when the watch is made: the
// handle keeps the process object, so its id cannot pass to a new process
// while we hold it, and it is signalled when the process ends.
#include <windows.h>

#include <algorithm>

#include "platform/processes/process_watch.h"

namespace update {
namespace {

HANDLE Open(std::int64_t pid) {
  return ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
}

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ProcessWatch::ProcessWatch(std::int64_t pid) : pid_(pid) {
  if (pid < 1 || pid > 0xffffffffLL) {
    ended_ = true;
    return;
  }
  if (const HANDLE process = Open(pid)) {
    handle_ = reinterpret_cast<std::intptr_t>(process);
    return;
  }
  // An id no process has is an invalid parameter; a process of another
  // user (or elevated) denies access: it runs, and is asked about by id.
  if (::GetLastError() == ERROR_INVALID_PARAMETER) ended_ = true;
}

ProcessWatch::~ProcessWatch() {
  if (handle_ != -1) ::CloseHandle(HandleOf(handle_));
}

bool ProcessWatch::Running() {
  if (ended_) return false;
  if (handle_ != -1) {
    if (::WaitForSingleObject(HandleOf(handle_), 0) == WAIT_OBJECT_0) ended_ = true;
    return !ended_;
  }
  // Without a handle a reused id cannot be told apart; this is the best
  // that can be known of a process we may not open.
  if (const HANDLE process = Open(pid_)) {
    ::CloseHandle(process);
  } else if (::GetLastError() == ERROR_INVALID_PARAMETER) {
    ended_ = true;
  }
  return !ended_;
}

void ProcessWatch::WaitForEnd(std::chrono::milliseconds limit) {
  if (!Running()) return;
  const auto ms = static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 0, 60'000));
  if (handle_ != -1) {
    (void)::WaitForSingleObject(HandleOf(handle_), ms);
    return;
  }
  ::Sleep(ms);
}

}  // namespace update
