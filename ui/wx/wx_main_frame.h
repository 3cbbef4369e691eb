#pragma once

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <optional>
#include <string>

#include "common/controls.h"
#include "ui/download_meter.h"
#include "ui/logic_thread.h"
#include "ui/wx/wx_caption_bar.h"
#include "ui/wx/wx_message_box.h"
#include "updater/main_view.h"
#include "updater/main_window.h"

namespace update {

// Window `main` on the toolkit: the labels, the download's bar, the two
// timers and the message boxes of the updater window. The logic runs on a
// thread of its own; what it asks of the view arrives here on the toolkit's
// thread, so the window answers while a tick downloads or checksums.
class MainFrame : public wxFrame, public MainView, public IconWindowControl {
 public:
  // `answer`: every question is answered so without showing it, and plain
  // message boxes close by themselves after a second.
  MainFrame(const std::u16string& program_folder, std::optional<bool> answer,
             std::optional<int>& exit_status);
  ~MainFrame() override;

  // Start-up, on the toolkit's thread.
  void Load(const RunSettings& settings) {
    logic_.SetRunSettings(settings);
    logic_.Form_Load();
  }

  // MainView; wxFrame's own SetLabel stays visible beside ours.
  using wxFrame::SetLabel;
  void SetCaption(const std::u16string& caption) override;
  void SetLabel(MainLabel label, const std::u16string& text) override;
  void SetTimer(MainTimer timer, bool enabled) override;
  void ShowCentred() override;
  void ShowMessage(const std::u16string& text) override;
  bool AskYesNo(const std::u16string& text) override;
  // The detail stands below the text, apart from it.
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override;
  bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override;
  // When no browser takes the address, a box shows it to copy.
  void OpenWithShell(const std::u16string& target) override;
  void EndProgram(int exit_status) override;
  void ShowDownload(const std::u16string& name, std::uint64_t received, std::optional<std::uint64_t> total) override;
  void EndDownload() override;

  // IconWindowControl
  void SetSmallIcon(const std::u16string& file, std::int16_t index) override;

 private:
  [[nodiscard]] int Px(int twips) const;
  static void FitToWholeLines(wxTextCtrl& box, int top, int height);
  wxStaticText* AddLabel(const char* name, int top, int height, long style = 0);
  void ShowBox(const MessageBoxContent& content);
  bool AskBox(const MessageBoxContent& content);
  // A close request from the window manager or Alt+F4.
  void OnClose(wxCloseEvent& event);
  void RunTick(MainTimer timer);

  wxPanel* client_ = nullptr;  // below the caption
  CaptionBar* caption_ = nullptr;
  wxStaticText* lbtitle_ = nullptr;
  wxTextCtrl* lbinfor_ = nullptr;
  wxStaticText* lbprogress_ = nullptr;
  wxGauge* bar_ = nullptr;
  wxStaticText* bytes_ = nullptr;
  wxTimer timer1_;
  wxTimer timer2_;
  DownloadMeter meter_;
  std::optional<bool> answer_;
  std::optional<int>& exit_status_;  // outlives the window: the runner reads it
  int dpi_ = 96;
  bool box_open_ = false;
  // Stopped first thing in the destructor: its work uses what follows.
  LogicThread logic_thread_;
  MarshalledMainView marshalled_;
  MainWindow logic_;
};

}  // namespace update
