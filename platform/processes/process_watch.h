#pragma once

#include <chrono>
#include <cstdint>

namespace update {

// Whether one process, named by its id when the watch is made, still runs.
// The process is pinned down at construction (on Windows a handle held
// open, on Linux its start time), so an id the system hands to a new
// process after the watched one ended is not taken for it. A process that
// has ended but not yet been reaped (a zombie) has ended.
class ProcessWatch {
 public:
  explicit ProcessWatch(std::int64_t pid);
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  ~ProcessWatch();

  // False once the process has ended, and for an id no process had at
  // construction (or one below 1). A process that exists but is not ours
  // to signal or open still counts as running.
  [[nodiscard]] bool Running();
  // Returns when the process has ended or `limit` has passed, whichever
  // comes first; for callers with nothing else to do meanwhile.
  void WaitForEnd(std::chrono::milliseconds limit);

 private:
  std::int64_t pid_;
  std::intptr_t handle_ = -1;  // the backend's own handle
  std::uint64_t started_ = 0;  // the backend's mark of the process's start
  bool ended_ = false;
};

}  // namespace update
