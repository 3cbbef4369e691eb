#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace update {

// One run at a time per folder: a lock on the folder itself, held while the
// object lives. Nothing is written into the folder, and the lock goes with
// the process, so a run that is killed leaves none behind.
class FolderLock {
 public:
  // Waits up to `wait` for runs holding the lock to let it go. `folder` is
  // in the core's path form.
  FolderLock(std::u16string_view folder, std::chrono::milliseconds wait);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Another run held the lock for the whole wait. A folder that cannot be
  // opened is not busy: the run goes on and meets the failure itself.
  [[nodiscard]] bool Busy() const { return busy_; }
  // Lets the lock go before the object goes (a program started after the
  // run may start another run in the folder).
  void Release();

 private:
  std::intptr_t handle_ = -1;  // the backend's own handle
  bool busy_ = false;
};

}  // namespace update
