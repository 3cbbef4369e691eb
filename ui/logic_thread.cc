#include "ui/logic_thread.h"

#include <memory>

namespace update {

UiThreadCalls::UiThreadCalls(UiPoster post) : post_(std::move(post)), ui_thread_(std::this_thread::get_id()) {}

bool UiThreadCalls::Call(const std::function<void()>& task) {
  if (std::this_thread::get_id() == ui_thread_) {
    task();
    return true;
  }
  // Shared with the posted task, which may run after this call gave up;
  // `task` refers to the caller's stack, so a task that started is always
  // waited for.
  struct Pending {
    bool running = false;
    bool done = false;
  };
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
  }
  post_([this, pending, &task] {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      pending->running = true;
    }
    task();
    std::lock_guard lock(mutex_);
    pending->done = true;
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending->done || (closed_ && !pending->running); });
  return pending->done;
}

void UiThreadCalls::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

LogicThread::LogicThread() : thread_([this] { Loop(); }) {}

LogicThread::~LogicThread() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

bool LogicThread::TryRun(std::function<void()> work) {
  std::lock_guard lock(mutex_);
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
    if (!work_) return;
    std::function<void()> work = std::move(work_);
    work_ = nullptr;
    lock.unlock();
    work();
    lock.lock();
    busy_ = false;
  }
}

void MarshalledMainView::SetCaption(const std::u16string& caption) {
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

void MarshalledMakerView::ShowMessage(const std::u16string& text) {
  calls_.Call([&] { target_.ShowMessage(text); });
}

void MarshalledMakerView::EndProgram(int exit_status) {
  calls_.Call([&] { target_.EndProgram(exit_status); });
}

}  // namespace update
