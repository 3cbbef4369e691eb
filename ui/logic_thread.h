#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "maker/maker_view.h"
#include "updater/main_view.h"

namespace update {

// The windows run the logic of window `main` on a thread of their own, so
// that a window keeps answering (repaints, moves, a close request) while a
// tick downloads or checksums a large file. Each call the logic makes of
// its view is carried to the user-interface thread and waited for there, so
// the toolkit is only ever touched from its own thread.

// How a toolkit runs a task on its user-interface thread later (never
// before it returns); callable from any thread. The toolkit may keep a task
// after the view went and run it then.
using UiPoster = std::function<void(std::function<void()>)>;

// Runs tasks on the user-interface thread and waits for them. A posted task
// holds only state it shares with this object, never the object itself:
// one that runs after the calls were closed, or after this object went,
// does nothing.
class UiThreadCalls {
 public:
  // Built on the user-interface thread.
  explicit UiThreadCalls(UiPoster post);
  UiThreadCalls(const UiThreadCalls&) = delete;
  UiThreadCalls& operator=(const UiThreadCalls&) = delete;
  // Closes the calls.
  ~UiThreadCalls();

  // Runs `task` on the user-interface thread (at once when called there)
  // and returns when it is done: true. False when the calls were closed
  // before the task started; a task that started is always waited for.
  bool Call(const std::function<void()>& task);
  // The view is going: calls waiting and later ones return false at once,
  // and nothing is posted once this returns.
  void Close();

 private:
  struct Shared;
  UiPoster post_;
  std::thread::id ui_thread_;
  std::shared_ptr<Shared> shared_;
};

// The one owner of a view's logic thread and of the calls that thread makes
// of the view: one worker thread that runs the logic's handlers one at a
// time. Built, handed work and stopped on the user-interface thread.
class LogicThread {
 public:
  explicit LogicThread(UiPoster post);
  LogicThread(const LogicThread&) = delete;
  LogicThread& operator=(const LogicThread&) = delete;
  // Stops, if the view has not.
  ~LogicThread();

  // The calls the logic makes of the view go through these.
  [[nodiscard]] UiThreadCalls& Calls() { return calls_; }

  // Hands `work` to the thread; false, and `work` dropped, while earlier
  // work is still under way (a timer's tick that comes while the previous
  // one runs is not queued: the logic's tick guard, across threads) or
  // once stopped.
  bool TryRun(std::function<void()> work);
  [[nodiscard]] bool Busy();

  // The view is going: closes the calls, then waits for the work under way
  // to end. The view calls it before anything that work uses goes (first
  // thing in its destructor), never from inside one of its calls. Again,
  // it does nothing.
  void Stop();

 private:
  void Loop();

  UiThreadCalls calls_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> work_;
  bool busy_ = false;
  bool quitting_ = false;
  std::thread thread_;  // last: started when the rest is ready
};

// A MainView whose every call runs on the user-interface thread, on
// `target`. After the calls are closed, questions answer Yes (run again
// later: nothing is opened) and the rest does nothing.
class MarshalledMainView : public MainView {
 public:
  MarshalledMainView(MainView& target, UiThreadCalls& calls) : target_(target), calls_(calls) {}

  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override;
  void ShowCentred() override;
  void ShowMessage(const std::u16string& text) override;
  [[nodiscard]] bool AskYesNo(const std::u16string& text) override;
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override;
  [[nodiscard]] bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override;
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;
  void ShowDownload(const std::u16string& name, std::uint64_t received, std::optional<std::uint64_t> total) override;
  void EndDownload() override;
  void ShowFileProgress(std::int32_t number, std::int32_t count) override;
  void ShowPatch(const std::u16string& name, const std::u16string& fallback) override;

 private:
  MainView& target_;
  UiThreadCalls& calls_;
};

// The same for the maker's view: its make lists and checksums a folder that
// may hold large files, so it runs off the user-interface thread too. After
// the calls are closed, texts read as empty and nothing is shown.
class MarshalledMakerView : public MakerView {
 public:
  MarshalledMakerView(MakerView& target, UiThreadCalls& calls) : target_(target), calls_(calls) {}

  [[nodiscard]] std::u16string Text(MakerBox box) const override;
  void SetText(MakerBox box, const std::u16string& text) override;
  [[nodiscard]] bool RedirectScriptTicked() const override;
  void SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) override;
  void SetComboIndex(MakerCombo combo, int index) override;
  // False once the calls are closed: the make stops.
  [[nodiscard]] bool ShowPatchProgress(const PatchingProgress& progress) override;
  void ShowMessage(const std::u16string& text) override;
  void EndProgram(int exit_status) override;

 private:
  MakerView& target_;
  UiThreadCalls& calls_;
};

}  // namespace update
