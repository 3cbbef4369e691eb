#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "ui/timer_switches.h"
#include "updater/main_view.h"

namespace update {

// The face for a person at a terminal: the window's texts as lines, the
// questions asked at the prompt. `answer` answers every question without
// asking; without it a question is asked when `interactive`, else answered
// yes (an unattended run must not open a browser unasked).
class TerminalView : public MainView {
 public:
  using Opener = std::function<void(const std::u16string&)>;

  TerminalView(std::ostream& out, std::istream& in, bool interactive, std::optional<bool> answer,
               Opener opener);

  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override { timers_.Set(timer, enabled); }
  void ShowCentred() override {}
  void ShowMessage(const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;

  [[nodiscard]] const TimerSwitches& Timers() const { return timers_; }

 private:
  [[nodiscard]] bool AskAtPrompt();
  void Line(const std::u16string& text);

  std::ostream& out_;
  std::istream& in_;
  bool interactive_;
  std::optional<bool> answer_;
  Opener opener_;
  TimerSwitches timers_;
  std::u16string last_progress_;
};

}  // namespace update
