#pragma once

#include <string>

namespace update {

// The labels and timers of window `main`.
enum class MainLabel { lbtitle, lbinfor, lbprogress };
enum class MainTimer { Timer1, Timer2 };

// How a run of `update` ends (the process's exit status).
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNothingToUpdate = 3;

// What the logic of window `main` asks of the screen. Implemented by the
// window, the terminal and the JSON faces, and by tests. Every call comes from
// the one thread that drives the logic; message boxes and questions are modal:
// they return when the user has answered.
class MainView {
 public:
  virtual ~MainView() = default;

  virtual void SetCaption(const std::u16string& caption) = 0;
  virtual void SetLabel(MainLabel label, const std::u16string& text) = 0;
  virtual void SetTimer(MainTimer timer, bool enabled) = 0;
  // Centres the window on the screen and shows it.
  virtual void ShowCentred() = 0;
  // A message box with an OK button.
  virtual void ShowMessage(const std::u16string& text) = 0;
  // A question with Yes and No buttons; true for Yes.
  [[nodiscard]] virtual bool AskYesNo(const std::u16string& text) = 0;
  // Opens a web address the logic has already checked.
  virtual void OpenWithShell(const std::u16string& target) = 0;
  // The program ends now with this exit status; nothing is handled after it.
  virtual void EndProgram(int exit_status) = 0;
};

}  // namespace update
