#include "ui/logic_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "updater/fake_main_view.h"

namespace update {
namespace {

// Notes on which thread each call came.
class ThreadNotingView : public fakes::FakeView {
 public:
  void SetCaption(const std::u16string& caption) override { Note(), FakeView::SetCaption(caption); }
  void SetLabel(MainLabel label, const std::u16string& text) override { Note(), FakeView::SetLabel(label, text); }
  bool AskYesNo(const std::u16string& text) override { return Note(), FakeView::AskYesNo(text); }
  void EndProgram(int exit_status) override { Note(), FakeView::EndProgram(exit_status); }

  std::vector<std::thread::id> threads;

 private:
  void Note() { threads.push_back(std::this_thread::get_id()); }
};

// A user-interface thread of our own: tasks posted to it run in order on it.
class FakeUiLoop {
 public:
  UiPoster Poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      changed_.notify_all();
    };
  }
  // Waits until `count` tasks are waiting to be run.
  void WaitForPosts(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tasks_.size() >= count; });
  }
  [[nodiscard]] std::size_t Posted() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs what is waiting, as a toolkit does after a window went.
  void RunPosted() {
    std::unique_lock lock(mutex_);
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  // Runs posted tasks until `until` holds.
  void RunUntil(const std::function<bool()>& until) {
    std::unique_lock lock(mutex_);
    while (!until()) {
      changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !tasks_.empty(); });
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
};

TEST(LogicThread, ViewCallsOfTheLogicRunOnTheUiThreadInOrderAndAnswersComeBack) {
  FakeUiLoop loop;
  LogicThread logic(loop.Poster());
  ThreadNotingView target;
  target.answer_yes = false;
  MarshalledMainView view(target, logic.Calls());

  std::atomic<bool> done{false};
  bool answer = true;
  ASSERT_TRUE(logic.TryRun([&] {
    view.SetCaption(u"自动更新");
    view.SetLabel(MainLabel::lbprogress, u"进度:1/2");
    answer = view.AskYesNo(u"问题");
    view.EndProgram(1);
    done = true;
  }));
  // The tick guard across threads: a second tick while the first runs is dropped.
  EXPECT_FALSE(logic.TryRun([] { ADD_FAILURE() << "ran beside the first"; }));
  loop.RunUntil([&] { return done.load(); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(target.events,
            (std::vector<std::u16string>{u"caption:自动更新", u"label:进度:1/2", u"question:问题", u"end:1"}));
  EXPECT_EQ(target.threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
  while (logic.Busy()) std::this_thread::yield();
  EXPECT_TRUE(logic.TryRun([] {}));
}

TEST(LogicThread, CallsFromTheUiThreadRunAtOnceAndClosedCallsNeverHang) {
  FakeUiLoop loop;
  UiThreadCalls calls(loop.Poster());
  bool ran = false;
  EXPECT_TRUE(calls.Call([&] { ran = true; }));  // no loop running: would hang if posted
  EXPECT_TRUE(ran);

  fakes::FakeView target;
  MarshalledMainView view(target, calls);
  calls.Close();  // the window went while the logic was still at work
  auto answer = std::async(std::launch::async, [&] { return view.AskYesNo(u"问题"); });
  EXPECT_TRUE(answer.get());
  EXPECT_TRUE(target.events.empty());
}

// The maker's patches stop once the window that shows their progress went.
TEST(LogicThread, PatchProgressOfAClosedMakerWindowAnswersStop) {
  class ProgressView : public MakerView {
   public:
    std::u16string Text(MakerBox) const override { return {}; }
    void SetText(MakerBox, const std::u16string&) override {}
    bool RedirectScriptTicked() const override { return false; }
    void SetComboItems(MakerCombo, const std::vector<std::u16string>&) override {}
    void SetComboIndex(MakerCombo, int) override {}
    bool ShowPatchProgress(const PatchingProgress&) override { return ++shown, going_on; }
    void ShowMessage(const std::u16string&) override {}
    void EndProgram(int) override {}
    int shown = 0;
    bool going_on = true;
  };
  FakeUiLoop loop;
  UiThreadCalls calls(loop.Poster());
  ProgressView target;
  MarshalledMakerView view(target, calls);
  EXPECT_TRUE(view.ShowPatchProgress({}));
  target.going_on = false;
  EXPECT_FALSE(view.ShowPatchProgress({}));
  target.going_on = true;
  calls.Close();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return view.ShowPatchProgress({}); }).get());
  EXPECT_EQ(target.shown, 2);
}

// The toolkit keeps a posted call after the window that it was for has
// gone, and runs it later: it must find the calls closed and do nothing.
TEST(UiThreadCalls, APostRunAfterTheCallsAreGoneDoesNothing) {
  FakeUiLoop loop;
  auto calls = std::make_unique<UiThreadCalls>(loop.Poster());
  auto target = std::make_unique<fakes::FakeView>();
  bool called = true;
  std::thread logic([&] { called = calls->Call([&] { target->SetCaption(u"晚了"); }); });
  loop.WaitForPosts(1);
  calls->Close();
  logic.join();
  EXPECT_FALSE(called);
  calls.reset();
  target.reset();
  loop.RunPosted();
}

// The view goes while the logic waits for one of its calls: Stop() lets
// the call go, waits for the work and refuses more; the post the toolkit
// still holds runs after the view and the logic's thread are gone, and
// does nothing.
TEST(LogicThread, AViewThatGoesWithACallQueuedStopsItsWorkAndItsPostDoesNothing) {
  FakeUiLoop loop;
  auto target = std::make_unique<fakes::FakeView>();
  auto logic = std::make_unique<LogicThread>(loop.Poster());
  auto view = std::make_unique<MarshalledMainView>(*target, logic->Calls());
  bool answer = false;
  bool ended = false;
  ASSERT_TRUE(logic->TryRun([&] {
    answer = view->AskYesNo(u"问题");
    view->SetCaption(u"之后");
    ended = true;
  }));
  loop.WaitForPosts(1);
  logic->Stop();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(answer);           // closed: run again later, nothing opened
  EXPECT_EQ(loop.Posted(), 1u);  // the call after the close was not posted
  EXPECT_FALSE(logic->TryRun([] { ADD_FAILURE() << "ran after the stop"; }));
  view.reset();
  logic.reset();
  target.reset();
  loop.RunPosted();
}

}  // namespace
}  // namespace update
