#include "ui/wx/wx_main_frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/processes/shell.h"
#include "ui/window_layout.h"
#include "ui/wx/update_icon.xpm"
#include "ui/wx/wx_text.h"
#include "ui/wx/wx_window_support.h"
#include "updater/run_texts.h"

namespace update {
namespace {

// No decorations of the window manager (see CaptionBar) and a border of
// our own: fixed single, no minimise, maximise or close button.
constexpr long kFrameStyle = wxBORDER_NONE | wxCLIP_CHILDREN;
constexpr int kCaptionHeight = 345;  // twips
constexpr int kTimer1Id = wxID_HIGHEST + 1;
constexpr int kTimer2Id = wxID_HIGHEST + 2;

}  // namespace

MainFrame::MainFrame(const std::u16string& program_folder, std::optional<bool> answer,
                     std::optional<int>& exit_status)
    : wxFrame(nullptr, wxID_ANY, ToWx(std::u16string(kLoadingCaption)), wxDefaultPosition, wxDefaultSize,
              kFrameStyle, "main"),
      timer1_(this, kTimer1Id),
      timer2_(this, kTimer2Id),
      answer_(answer),
      exit_status_(exit_status),
      dpi_(ScreenDpi()),
      logic_thread_([](std::function<void()> task) { wxTheApp->CallAfter(std::move(task)); }),
      marshalled_(*this, logic_thread_.Calls()),
      logic_(marshalled_, program_folder) {
  using namespace main_layout;
  const wxIcon icon(update_icon_xpm);
  SetIcon(icon);
  auto* frame = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
  caption_ = new CaptionBar(frame, icon, Px(kCaptionHeight));
  caption_->SetCaption(GetTitle());
  client_ = new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(Px(kClientWidth), Px(kClientHeight)));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(caption_, wxSizerFlags().Expand());
  column->Add(client_, wxSizerFlags(1).Expand());
  frame->SetSizer(column);
  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(frame, wxSizerFlags(1).Expand());
  SetSizer(whole);
  whole->SetSizeHints(this);

  lbtitle_ = AddLabel("lbtitle", kTitleTop, kTitleHeight, wxST_ELLIPSIZE_END);
  // The notes scroll when they are longer than their place.
  lbinfor_ = new wxTextCtrl(client_, wxID_ANY, wxEmptyString, wxPoint(Px(kLabelLeft), Px(kInforTop)),
                            wxSize(Px(kLabelWidth), Px(kInforHeight)),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_CENTRE | wxBORDER_NONE,
                            wxDefaultValidator, "lbinfor");
  lbinfor_->SetBackgroundColour(client_->GetBackgroundColour());
  FitToWholeLines(*lbinfor_, Px(kInforTop), Px(kInforHeight));
  lbprogress_ = AddLabel("lbprogress", kProgressTop, kProgressHeight);
  lbprogress_->SetForegroundColour(*wxRED);
  bar_ = new wxGauge(client_, wxID_ANY, 1000, wxPoint(Px(kLabelLeft), Px(kBarTop)),
                     wxSize(Px(kLabelWidth), Px(kBarHeight)), wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator,
                     "progressbar");
  bytes_ = AddLabel("bytes", kBytesTop, kBytesHeight, wxST_ELLIPSIZE_MIDDLE);
  bar_->Hide();
  bytes_->Hide();

  auto developer_button = [this](const char* caption, int top) {
    auto* button = new wxButton(client_, wxID_ANY, caption, wxPoint(Px(kCommandLeft), Px(top)), wxDefaultSize, 0,
                                wxDefaultValidator, caption);
    button->Hide();
    return button;
  };
  developer_button("Command1", kCommand1Top)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    logic_thread_.TryRun([this] { logic_.Command1_Click(); });
  });
  developer_button("Command2", kCommand2Top)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    logic_thread_.TryRun([this] { logic_.Command2_Click(); });
  });
  developer_button("Command3", kCommand3Top);  // nothing is bound to it

  // A timer's ticks arrive at its owner, the window, and are handed to the
  // logic's thread; one that comes while a tick is at work is dropped.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RunTick(MainTimer::Timer1); }, kTimer1Id);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RunTick(MainTimer::Timer2); }, kTimer2Id);
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
}

MainFrame::~MainFrame() {
  // A download under way ends now; the logic's calls to this window return
  // at once, and the logic's thread is waited for before the logic goes.
  // The toolkit keeps calls posted for this window and runs them later:
  // they find the calls closed.
  logic_.RequestStop();
  logic_thread_.Stop();
}

// A box that scrolls shows whole lines only: a line cut through its glyphs
// at the bottom edge reads as a fault, not as "there is more". The box
// keeps the middle of its design place.
void MainFrame::FitToWholeLines(wxTextCtrl& box, int top, int height) {
  const int line = box.GetTextExtent(wxString::FromUTF8("国Ag")).y;
  if (line <= 0 || height < line) return;
  const int fitted = height / line * line + 2;
  box.SetSize(box.GetPosition().x, top + (height - fitted) / 2, box.GetSize().x, fitted);
}

int MainFrame::Px(int twips) const { return TwipsToPixels(twips, dpi_); }

wxStaticText* MainFrame::AddLabel(const char* name, int top, int height, long style) {
  using namespace main_layout;
  return new wxStaticText(client_, wxID_ANY, wxEmptyString, wxPoint(Px(kLabelLeft), Px(top)),
                          wxSize(Px(kLabelWidth), Px(height)),
                          wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | style, name);
}

void MainFrame::RunTick(MainTimer timer) {
  logic_thread_.TryRun([this, timer] {
    if (timer == MainTimer::Timer1) {
      logic_.Timer1_Timer();
    } else {
      logic_.Timer2_Timer();
    }
  });
}

void MainFrame::OnClose(wxCloseEvent& event) {
  if (!event.CanVeto()) {
    // The session ends: the run stops where it is, as after the question.
    if (!exit_status_) exit_status_ = kExitFailed;
    Destroy();
    return;
  }
  event.Veto();
  if (exit_status_ || box_open_ || logic_.StopRequested()) return;
  if (AskBox({std::u16string(kStopQuestion), u"", u""})) logic_.RequestStop();
}

void MainFrame::SetCaption(const std::u16string& caption) {
  SetTitle(ToWx(caption));
  caption_->SetCaption(GetTitle());
}

void MainFrame::SetLabel(MainLabel label, const std::u16string& text) {
  switch (label) {
    case MainLabel::lbtitle:
      lbtitle_->SetLabel(ToWx(text));
      // An ellipsis ends a title too long for its place: the whole is here.
      lbtitle_->SetToolTip(ToWx(text));
      break;
    case MainLabel::lbinfor:
      lbinfor_->ChangeValue(ToWx(text));
      lbinfor_->ShowPosition(0);
      break;
    case MainLabel::lbprogress:
      lbprogress_->SetLabel(ToWx(text));
      break;
  }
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

void MainFrame::ShowBox(const MessageBoxContent& content) {
  box_open_ = true;
  ShowMessageBox(IsShown() ? this : nullptr, content, answer_.has_value());
  box_open_ = false;
}

bool MainFrame::AskBox(const MessageBoxContent& content) {
  if (answer_) return *answer_;
  box_open_ = true;
  const bool yes = AskYesNoBox(IsShown() ? this : nullptr, content);
  box_open_ = false;
  return yes;
}

void MainFrame::ShowMessage(const std::u16string& text) { ShowBox({text, u"", u""}); }

bool MainFrame::AskYesNo(const std::u16string& text) { return AskBox({text, u"", u""}); }

void MainFrame::ShowFailure(const std::u16string& text, const std::u16string& detail) {
  ShowBox({text, detail == text ? u"" : detail, u""});
}

bool MainFrame::AskAfterFailure(const std::u16string& text, const std::u16string& detail) {
  return AskBox({text, detail, u""});
}

void MainFrame::OpenWithShell(const std::u16string& target) {
  if (!ShellOpen(target)) ShowBox({std::u16string(kNoBrowserText), u"", target});
}

void MainFrame::EndProgram(int exit_status) {
  exit_status_ = exit_status;
  timer1_.Stop();
  timer2_.Stop();
  Hide();
  wxTheApp->ExitMainLoop();
}

void MainFrame::ShowDownload(const std::u16string& name, std::uint64_t received, std::optional<std::uint64_t> total) {
  const auto now = DownloadMeter::Clock::now();
  meter_.Update(received, total, now);
  if (!meter_.Visible(now)) return;
  if (const auto permille = meter_.Permille()) {
    bar_->SetValue(*permille);
  } else {
    bar_->Pulse();
  }
  bytes_->SetLabel(ToWx(name + u"  " + meter_.Text()));
  bar_->Show();
  bytes_->Show();
}

void MainFrame::EndDownload() {
  meter_.Stop();
  bar_->Hide();
  bytes_->Hide();
}

void MainFrame::SetSmallIcon(const std::u16string& file, std::int16_t index) {
  SetIconFromFile(*this, file, index);
}

}  // namespace update
