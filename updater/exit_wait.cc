/*
 * Answers, tick by tick, whether a process has ended, still has time or has used it up. The
 * process and the clock are reached only through functions given to the constructor;
 * WaitForProcessExit binds them to one watch and the steady clock.
 */
#include "updater/exit_wait.h"

#include "common/strings.h"
#include "platform/processes/process_watch.h"

namespace update {
namespace {

// How long an idle caller waits at a time: short enough that a stop asked
// for meanwhile is heard at once.
constexpr std::chrono::milliseconds kPauseStep{100};

}  // namespace

ExitWait::ExitWait(std::int64_t pid, int seconds, Running running, WaitForEnd wait_for_end, Clock now)
    : pid_(pid),
      allowed_(seconds < 0 ? 0 : seconds),
      running_(std::move(running)),
      wait_for_end_(std::move(wait_for_end)),
      now_(std::move(now)) {}

ExitWait::State ExitWait::Check() {
  if (ended_) return State::kEnded;
  // Asked before the clock, so a process that ends late still gives kEnded, even after kTimedOut.
  if (!running_()) {
    ended_ = true;
    return State::kEnded;
  }
  const auto now = now_();
  if (!deadline_) deadline_ = now + allowed_;
  // With 0 seconds allowed the deadline is now, so the first check times out.
  return now >= *deadline_ ? State::kTimedOut : State::kWaiting;
}

void ExitWait::Pause() {
  if (!ended_) wait_for_end_(kPauseStep);
}

std::u16string ExitWait::WaitingText() const {
  return u"正在等待进程 " + DecimalText(pid_) + u" 退出,之后安装更新...";
}

std::u16string ExitWait::TimedOutText() const {
  return u"进程 " + DecimalText(pid_) + u" 在 " + DecimalText(allowed_.count()) + u" 秒内没有退出,未安装任何文件";
}

std::unique_ptr<ExitWait> WaitForProcessExit(std::int64_t pid, int seconds) {
  // Shared by both functions below, which keep it alive as long as the ExitWait.
  auto watch = std::make_shared<ProcessWatch>(pid);
  return std::make_unique<ExitWait>(
      pid, seconds, [watch] { return watch->Running(); },
      [watch](std::chrono::milliseconds limit) { watch->WaitForEnd(limit); },
      [] { return std::chrono::steady_clock::now(); });
}

}  // namespace update
