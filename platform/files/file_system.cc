// What both file-system backends share.
#include "platform/files/file_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/files/file_system_steps.h"
#include "platform/text/utf.h"

namespace update {

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  // An empty folder also gets a separator: "" and "a" give "\a".
  if (path.empty() || (path.back() != u'\\' && path.back() != u'/')) path += u'\\';
  path += name;
  return path;
}

void CopyFolder(std::u16string_view from, std::u16string_view to, bool overwrite) {
  if (!FolderExists(from)) RaiseNotFound(from);
  if (!FolderExists(to)) CreateFolder(to);
  // The listing follows links, so a linked folder is copied as a real folder with its content.
  // Entries that are neither file nor folder are skipped.
  for (const FolderItem& item : ListFolder(from)) {
    const std::u16string source = JoinPath(from, item.name);
    const std::u16string target = JoinPath(to, item.name);
    if (item.is_folder) {
      CopyFolder(source, target, overwrite);
    } else {
      CopyOneFile(source, target, overwrite);
    }
  }
}

// Both systems take "/" between parts; the core writes "\".
std::u16string CorePath(std::string_view native) {
  std::u16string path = FromUtf8(native);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

void RemoveFileQuietly(std::u16string_view path) {
  try {
    // FileStepAborted is no std::exception and passes through the catch below, so a simulated kill
    // still ends the caller.
    RemoveFile(path);
  } catch (const std::exception&) {
  }
}

namespace {

// The state of the test hook, shared by all threads; its fields are read and written under the
// mutex.
struct Watch {
  std::mutex mutex;
  std::optional<FileFault> fault;
  std::uint64_t count = 0;
  bool reached = false;
  std::vector<FileStep> steps;
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

// Checked before the lock, so that a program nobody watches pays nothing.
std::atomic<bool> watching{false};

std::string WithSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Read once per process: a later change of the environment has no effect.
const std::string& StallSuffix() {
  static const std::string suffix = [] {
    const char* value = std::getenv("UPDATE_TEST_HOOK_STALL_BEFORE_CHANGING");
    return value ? WithSlashes(value) : std::string();
  }();
  return suffix;
}

}  // namespace

bool FailFileStep(std::u16string_view kind, std::u16string_view path) {
  if (const std::string& suffix = StallSuffix(); !suffix.empty()) {
    const std::string native = WithSlashes(NativePath(path));
    // Compares the end of the path only, so a test can name a file without knowing the folder
    // above it.
    if (native.size() >= suffix.size() && native.compare(native.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::fprintf(stderr, "update: test hook: stalled before changing %s\n", native.c_str());
      std::fflush(stderr);
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  if (!watching.load(std::memory_order_acquire)) return false;
  Watch& watch = TheWatch();
  std::lock_guard lock(watch.mutex);
  watch.steps.push_back({std::u16string(kind), std::u16string(path)});
  // The count is at least 1 here, so 0 stands for no fault and never matches. With `at` 3 the
  // third step is hit and the fourth passes again: a fault strikes once.
  if (++watch.count != (watch.fault ? watch.fault->at : 0)) return false;
  watch.reached = true;
  if (watch.fault->action == FileFaultAction::kAbort) throw FileStepAborted{std::u16string(path)};
  return true;
}

void WatchFileSteps(std::optional<FileFault> fault) {
  Watch& watch = TheWatch();
  std::lock_guard lock(watch.mutex);
  watch.fault = fault;
  watch.count = 0;
  watch.reached = false;
  watch.steps.clear();
  // Set last, when the counters are fresh, so that a step that sees the flag finds them ready.
  watching.store(true, std::memory_order_release);
}

void StopWatchingFileSteps() {
  Watch& watch = TheWatch();
  std::lock_guard lock(watch.mutex);
  // The recorded steps and the reached mark stay, so a test can read them after stopping.
  watching.store(false, std::memory_order_release);
  watch.fault.reset();
}

std::vector<FileStep> WatchedFileSteps() {
  Watch& watch = TheWatch();
  std::lock_guard lock(watch.mutex);
  return watch.steps;
}

bool FileFaultReached() {
  Watch& watch = TheWatch();
  std::lock_guard lock(watch.mutex);
  return watch.reached;
}

}  // namespace update
