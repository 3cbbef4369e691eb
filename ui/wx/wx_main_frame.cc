#include "ui/wx/wx_main_frame.h"

#include <wx/app.h>
#include <wx/button.h>

#include "platform/shell.h"
#include "ui/window_layout.h"
#include "ui/wx/update_icon.xpm"
#include "ui/wx/wx_message_box.h"
#include "ui/wx/wx_text.h"
#include "ui/wx/wx_window_support.h"

namespace update {
namespace {

// Fixed single border, a caption, and no minimise, maximise or close button.
constexpr long kFixedStyle = wxCAPTION | wxCLIP_CHILDREN;
constexpr int kTimer1Id = wxID_HIGHEST + 1;
constexpr int kTimer2Id = wxID_HIGHEST + 2;

}  // namespace

MainFrame::MainFrame(const std::u16string& program_folder, std::optional<bool> answer,
                     std::optional<int>& exit_status)
    : wxFrame(nullptr, wxID_ANY, ToWx(std::u16string(kLoadingCaption)), wxDefaultPosition, wxDefaultSize,
              kFixedStyle),
      timer1_(this, kTimer1Id),
      timer2_(this, kTimer2Id),
      answer_(answer),
      exit_status_(exit_status),
      dpi_(ScreenDpi()),
      logic_(*this, program_folder) {
  using namespace main_layout;
  SetIcon(wxIcon(update_icon_xpm));
  SetSize(Px(kWidth), Px(kHeight));
  lbtitle_ = AddLabel(kTitleTop, kTitleHeight);
  lbinfor_ = AddLabel(kInforTop, kInforHeight);
  lbprogress_ = AddLabel(kProgressTop, kProgressHeight);
  lbprogress_->SetForegroundColour(*wxRED);

  auto developer_button = [this](const char* caption, int top) {
    auto* button = new wxButton(this, wxID_ANY, caption, wxPoint(Px(kCommandLeft), Px(top)));
    button->Hide();
    return button;
  };
  developer_button("Command1", kCommand1Top)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.Command1_Click(); });
  developer_button("Command2", kCommand2Top)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_.Command2_Click(); });
  developer_button("Command3", kCommand3Top);  // nothing is bound to it

  // A timer's ticks arrive at its owner, the window.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { logic_.Timer1_Timer(); }, kTimer1Id);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { logic_.Timer2_Timer(); }, kTimer2Id);
  // The program ends only by its own run; where the window manager offers a
  // close button anyway, the request is refused.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto() && !exit_status_) {
      event.Veto();
    } else {
      Destroy();
    }
  });
}

int MainFrame::Px(int twips) const { return TwipsToPixels(twips, dpi_); }

wxStaticText* MainFrame::AddLabel(int top, int height) {
  using namespace main_layout;
  return new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(Px(kLabelLeft), Px(top)),
                          wxSize(Px(kLabelWidth), Px(height)), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
}

void MainFrame::SetCaption(const std::u16string& caption) { SetTitle(ToWx(caption)); }

void MainFrame::SetLabel(MainLabel label, const std::u16string& text) {
  wxStaticText* control = label == MainLabel::lbtitle    ? lbtitle_
                          : label == MainLabel::lbinfor  ? lbinfor_
                                                         : lbprogress_;
  control->SetLabel(ToWx(text));
  // The tick's work blocks the window; the label is drawn now, not after it.
  control->Refresh();
  control->Update();
}

void MainFrame::SetTimer(MainTimer timer, bool enabled) {
  wxTimer& which = timer == MainTimer::Timer1 ? timer1_ : timer2_;
  if (!enabled) {
    which.Stop();
  } else if (!which.IsRunning()) {
    which.Start(timer == MainTimer::Timer1 ? 1000 : 10);
  }
}

void MainFrame::ShowCentred() {
  CentreOnScreen();
  Show();
  Raise();
}

void MainFrame::ShowMessage(const std::u16string& text) {
  ShowMessageBox(IsShown() ? this : nullptr, text, answer_.has_value());
}

bool MainFrame::AskYesNo(const std::u16string& text) {
  if (answer_) return *answer_;
  return AskYesNoBox(IsShown() ? this : nullptr, text);
}

namespace {

std::u16string WithDetailBelow(const std::u16string& text, const std::u16string& detail) {
  return detail.empty() ? text : text + u"\n\n" + detail;
}

}  // namespace

void MainFrame::ShowFailure(const std::u16string& text, const std::u16string& detail) {
  ShowMessage(WithDetailBelow(text, detail));
}

bool MainFrame::AskAfterFailure(const std::u16string& text, const std::u16string& detail) {
  return AskYesNo(WithDetailBelow(text, detail));
}

void MainFrame::OpenWithShell(const std::u16string& target) { ShellOpen(target); }

void MainFrame::EndProgram(int exit_status) {
  exit_status_ = exit_status;
  timer1_.Stop();
  timer2_.Stop();
  Hide();
  wxTheApp->ExitMainLoop();
}

void MainFrame::SetSmallIcon(const std::u16string& file, std::int16_t index) {
  SetIconFromFile(*this, file, index);
}

}  // namespace update
