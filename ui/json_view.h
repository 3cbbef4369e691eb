#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "ui/timer_switches.h"
#include "updater/main_view.h"

namespace update {

// The machine face: one JSON object per line, in the order things happen.
// Questions are answered by `answer` (yes when none is given: an unattended
// run must not open a browser unasked).
class JsonView : public MainView {
 public:
  using Opener = std::function<void(const std::u16string&)>;

  JsonView(std::ostream& out, std::optional<bool> answer, Opener opener);

  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override;
  void ShowCentred() override {}
  void ShowMessage(const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  // As the plain forms, with a "detail" field when there is a detail.
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override;
  bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override;
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;
  // {"event":"patch","name":…,"used":true}, or "used":false with the
  // fallback as "detail".
  void ShowPatch(const std::u16string& name, const std::u16string& fallback) override;

  // A program the run started as it ended (`--then-run`).
  void ShowStart(const std::u16string& target);
  // For a run that does more once the logic has ended: EndProgram then
  // sends no end event, and SendEndEvent sends it, last.
  void HoldEndEvent() { end_held_ = true; }
  void SendEndEvent(int exit_status);

  [[nodiscard]] const TimerSwitches& Timers() const { return timers_; }

 private:
  void Emit(const std::string& line);
  // One event whose last field is `text`, streamed.
  void EmitWithText(std::string_view head, std::u16string_view text);

  std::ostream& out_;
  std::optional<bool> answer_;
  Opener opener_;
  TimerSwitches timers_;
  bool end_held_ = false;
};

[[nodiscard]] const char* LabelName(MainLabel label);

}  // namespace update
