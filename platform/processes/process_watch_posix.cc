// A process watched by kill(pid, 0) and /proc/PID/stat: the state tells a
// zombie from a running process, the start time a reused id from the one
// watched. The wait uses a pidfd where the kernel has them.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/processes/process_watch.h"

namespace update {
namespace {

struct ProcessStat {
  char state = '?';
  std::uint64_t start_time = 0;  // clock ticks after boot
};

std::optional<ProcessStat> ReadStat(std::int64_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The name in parentheses may hold blanks and parentheses itself.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(name_end + 1));
  ProcessStat found;
  fields >> found.state;
  std::string skipped;
  // Fields 4 to 21; the start time is field 22.
  for (int i = 4; i <= 21 && fields >> skipped; ++i) {
  }
  if (!(fields >> found.start_time)) return std::nullopt;
  return found;
}

// kill(pid, 0) finds a process we may not signal as well (EPERM).
bool IdInUse(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

int OpenPidFd(std::int64_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ProcessWatch::ProcessWatch(std::int64_t pid) : pid_(pid) {
  if (pid < 1 || pid > 0x7fffffff || !IdInUse(pid)) {
    ended_ = true;
    return;
  }
  const ProcessStat info = ReadStat(pid).value_or(ProcessStat{});
  if (info.state == 'Z') {
    ended_ = true;
    return;
  }
  started_ = info.start_time;
  handle_ = OpenPidFd(pid);
}

ProcessWatch::~ProcessWatch() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ProcessWatch::Running() {
  if (ended_) return false;
  if (!IdInUse(pid_)) {
    ended_ = true;
    return false;
  }
  // Without /proc (another mount, hidepid) the signal alone decides.
  if (const auto info = ReadStat(pid_)) {
    if (info->state == 'Z' || (started_ != 0 && info->start_time != started_)) ended_ = true;
  }
  return !ended_;
}

void ProcessWatch::WaitForEnd(std::chrono::milliseconds limit) {
  if (!Running()) return;
  if (handle_ >= 0) {
    // Readable once the process has ended, a zombie included.
    pollfd watched{static_cast<int>(handle_), POLLIN, 0};
    (void)::poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(limit.count(), 0, 60'000)));
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const struct timespec step {0, 20'000'000};
  while (Running() && std::chrono::steady_clock::now() < deadline) ::nanosleep(&step, nullptr);
}

}  // namespace update
