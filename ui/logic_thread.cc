/*
 * Runs the program's logic on a worker thread while its view calls are carried out on the
 * user-interface thread. LogicThread takes one piece of work at a time; the Marshalled views wrap
 * each view call in a task that UiThreadCalls posts and waits for. Closing releases callers whose
 * task has not started, which lets Stop join the worker without a deadlock.
 */
#include "ui/logic_thread.h"

#include <memory>

namespace update {

// Held by shared pointer from the object and from each posted task, so a task that runs late still
// finds the mutex and the closed flag.
struct UiThreadCalls::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
};

// Must be constructed on the user-interface thread, whose id is taken here.
UiThreadCalls::UiThreadCalls(UiPoster post)
    : post_(std::move(post)), ui_thread_(std::this_thread::get_id()), shared_(std::make_shared<Shared>()) {}

UiThreadCalls::~UiThreadCalls() { Close(); }

// Returns true once the task has run, false if it was closed before the task started; then the
// task never runs.
bool UiThreadCalls::Call(const std::function<void()>& task) {
  // Posting from this thread and waiting would block the very thread that has to run the task.
  // This path does not look at closed.
  if (std::this_thread::get_id() == ui_thread_) {
    task();
    return true;
  }
  // What this call shares with its posted task, which may run after the
  // call gave up and after this object went. `task` lives on the caller's
  // stack: it is touched only once started, and a started task is waited
  // for.
  struct Pending {
    bool running = false;
    bool done = false;
  };
  const std::shared_ptr<Shared> shared = shared_;
  auto pending = std::make_shared<Pending>();
  std::unique_lock lock(shared->mutex);
  // The poster must only queue the task: run inside the post, it would lock this mutex a second
  // time on the same thread.
  if (shared->closed) return false;
  // Posted under the lock, so that nothing is posted once Close() returned.
  post_([shared, pending, &task] {
    {
      std::lock_guard lock(shared->mutex);
      // The caller may have returned by now, so `task` must not be touched.
      if (shared->closed) return;
      pending->running = true;
    }
    // Runs without the lock, so that the task itself may lead to Close().
    task();
    std::lock_guard lock(shared->mutex);
    pending->done = true;
    // Wakes all, since several callers may share the condition and each checks its own Pending.
    shared->changed.notify_all();
  });
  // The wait releases the mutex, which lets the posted task in. After closing, a running task is
  // still waited for, as it uses the caller's stack.
  shared->changed.wait(lock, [&] { return pending->done || (shared->closed && !pending->running); });
  return pending->done;
}

void UiThreadCalls::Close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->changed.notify_all();
}

LogicThread::LogicThread(UiPoster post) : calls_(std::move(post)), thread_([this] { Loop(); }) {}

LogicThread::~LogicThread() { Stop(); }

void LogicThread::Stop() {
  // Closed first: the work under way may be waiting for the user-interface
  // thread, which is here.
  calls_.Close();
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    changed_.notify_all();
  }
  // The check makes a second Stop harmless, such as the destructor's after an explicit one.
  if (thread_.joinable()) thread_.join();
}

bool LogicThread::TryRun(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // busy_ holds from acceptance until the work has ended, so work_ is never overwritten while it
  // waits.
  if (busy_ || quitting_) return false;
  busy_ = true;
  work_ = std::move(work);
  changed_.notify_all();
  return true;
}

bool LogicThread::Busy() {
  std::lock_guard lock(mutex_);
  return busy_;
}

void LogicThread::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return work_ || quitting_; });
    // Work accepted before quitting is still run; the loop ends only with nothing left to take.
    if (!work_) return;
    std::function<void()> work = std::move(work_);
    // A moved-from std::function has no specified state, so it is cleared for the test above.
    work_ = nullptr;
    // Unlocked while working, so that TryRun and Busy answer at once.
    lock.unlock();
    work();
    lock.lock();
    busy_ = false;
  }
}

void MarshalledMainView::SetCaption(const std::u16string& caption) {
  // Capturing by reference is sound in these views because Call does not return while the task can
  // still run.
  calls_.Call([&] { target_.SetCaption(caption); });
}

void MarshalledMainView::SetLabel(MainLabel label, const std::u16string& text) {
  calls_.Call([&] { target_.SetLabel(label, text); });
}

void MarshalledMainView::SetTimer(MainTimer timer, bool enabled) {
  calls_.Call([&] { target_.SetTimer(timer, enabled); });
}

void MarshalledMainView::ShowCentred() {
  calls_.Call([&] { target_.ShowCentred(); });
}

void MarshalledMainView::ShowMessage(const std::u16string& text) {
  calls_.Call([&] { target_.ShowMessage(text); });
}

bool MarshalledMainView::AskYesNo(const std::u16string& text) {
  // Stays the answer if the calls are closed before the question is put.
  bool yes = true;
  calls_.Call([&] { yes = target_.AskYesNo(text); });
  return yes;
}

void MarshalledMainView::ShowFailure(const std::u16string& text, const std::u16string& detail) {
  calls_.Call([&] { target_.ShowFailure(text, detail); });
}

bool MarshalledMainView::AskAfterFailure(const std::u16string& text, const std::u16string& detail) {
  bool yes = true;
  calls_.Call([&] { yes = target_.AskAfterFailure(text, detail); });
  return yes;
}

void MarshalledMainView::OpenWithShell(const std::u16string& target) {
  calls_.Call([&] { target_.OpenWithShell(target); });
}

void MarshalledMainView::EndProgram(int exit_status) {
  calls_.Call([&] { target_.EndProgram(exit_status); });
}

void MarshalledMainView::ShowDownload(const std::u16string& name, std::uint64_t received,
                                      std::optional<std::uint64_t> total) {
  calls_.Call([&] { target_.ShowDownload(name, received, total); });
}

void MarshalledMainView::EndDownload() {
  calls_.Call([&] { target_.EndDownload(); });
}

void MarshalledMainView::ShowFileProgress(std::int32_t number, std::int32_t count) {
  calls_.Call([&] { target_.ShowFileProgress(number, count); });
}

void MarshalledMainView::ShowPatch(const std::u16string& name, const std::u16string& fallback) {
  calls_.Call([&] { target_.ShowPatch(name, fallback); });
}

std::u16string MarshalledMakerView::Text(MakerBox box) const {
  std::u16string text;
  calls_.Call([&] { text = target_.Text(box); });
  return text;
}

void MarshalledMakerView::SetText(MakerBox box, const std::u16string& text) {
  calls_.Call([&] { target_.SetText(box, text); });
}

bool MarshalledMakerView::RedirectScriptTicked() const {
  bool ticked = false;
  calls_.Call([&] { ticked = target_.RedirectScriptTicked(); });
  return ticked;
}

void MarshalledMakerView::SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) {
  calls_.Call([&] { target_.SetComboItems(combo, items); });
}

void MarshalledMakerView::SetComboIndex(MakerCombo combo, int index) {
  calls_.Call([&] { target_.SetComboIndex(combo, index); });
}

bool MarshalledMakerView::ShowPatchProgress(const PatchingProgress& progress) {
  bool going_on = false;
  // Closed calls read as false, the same as a view that does not want to go on.
  return calls_.Call([&] { going_on = target_.ShowPatchProgress(progress); }) && going_on;
}

void MarshalledMakerView::ShowMessage(const std::u16string& text) {
  calls_.Call([&] { target_.ShowMessage(text); });
}

void MarshalledMakerView::EndProgram(int exit_status) {
  calls_.Call([&] { target_.EndProgram(exit_status); });
}

}  // namespace update
