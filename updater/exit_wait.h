#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace update {

// The wait of `--wait-pid`: no file in the program folder changes until
// the application's process has ended. The run goes on meanwhile (the
// manifest, the downloads into the staging folder); the steps that change
// program files ask Check() at each tick and go ahead once it says kEnded.
// The time allowed counts from the first tick that has to wait: the
// application may be left open while the downloads run.
class ExitWait {
 public:
  enum class State { kEnded, kWaiting, kTimedOut };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Whether the process still runs; waits up to a time for it to end.
  using Running = std::function<bool()>;
  using WaitForEnd = std::function<void(std::chrono::milliseconds)>;

  ExitWait(std::int64_t pid, int seconds, Running running, WaitForEnd wait_for_end, Clock now);
  ExitWait(const ExitWait&) = delete;
  ExitWait& operator=(const ExitWait&) = delete;

  // kEnded stays kEnded: a process that ended does not come back.
  [[nodiscard]] State Check();
  // For a caller with nothing else to do: returns when the process ends
  // or after a short while.
  void Pause();

  // What the window says while it waits, and the reason the run ends with.
  [[nodiscard]] std::u16string WaitingText() const;
  [[nodiscard]] std::u16string TimedOutText() const;

 private:
  std::int64_t pid_;
  std::chrono::seconds allowed_;
  Running running_;
  WaitForEnd wait_for_end_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool ended_ = false;
};

// The wait for a real process, pinned down now (see ProcessWatch).
[[nodiscard]] std::unique_ptr<ExitWait> WaitForProcessExit(std::int64_t pid, int seconds);

}  // namespace update
