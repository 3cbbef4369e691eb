#pragma once

#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <optional>
#include <string>

#include "common/controls.h"
#include "updater/main_view.h"
#include "updater/main_window.h"

namespace update {

// Window `main` on the toolkit: the labels, the two timers and the message
// boxes of the updater window, driving the window logic.
class MainFrame : public wxFrame, public MainView, public IconWindowControl {
 public:
  // `answer`: every question is answered so without showing it, and plain
  // message boxes close by themselves after a second.
  MainFrame(const std::u16string& program_folder, std::optional<bool> answer,
             std::optional<int>& exit_status);

  [[nodiscard]] MainWindow& Logic() { return logic_; }

  // MainView
  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override;
  void ShowCentred() override;
  void ShowMessage(const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  // The detail stands below the text, apart from it.
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override;
  bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override;
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;

  // IconWindowControl
  void SetSmallIcon(const std::u16string& file, std::int16_t index) override;

 private:
  [[nodiscard]] int Px(int twips) const;
  wxStaticText* AddLabel(int top, int height);

  wxStaticText* lbtitle_ = nullptr;
  wxStaticText* lbinfor_ = nullptr;
  wxStaticText* lbprogress_ = nullptr;
  wxTimer timer1_;
  wxTimer timer2_;
  std::optional<bool> answer_;
  std::optional<int>& exit_status_;  // outlives the window: the runner reads it
  int dpi_ = 96;
  MainWindow logic_;  // last: it talks to the controls above
};

}  // namespace update
