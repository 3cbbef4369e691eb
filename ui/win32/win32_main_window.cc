#include "ui/win32/win32_main_window.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/processes/shell.h"
#include "ui/win32/box_layout.h"
#include "ui/win32/win32_control_ids.h"
#include "ui/win32/win32_message_box.h"
#include "ui/win32/win32_text.h"
#include "ui/win32/win32_window.h"
#include "ui/window_layout.h"
#include "updater/run_texts.h"

namespace update::win32 {
namespace {

constexpr wchar_t kMainClass[] = L"update_main";
constexpr UINT_PTR kTimer1Id = 1, kTimer2Id = 2, kMeterTimerId = 3;
constexpr UINT kMeterRefreshMs = 250;
// Fixed single border and a caption; no system menu, so no minimise,
// maximise or close button.
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;

}  // namespace

UpdaterWindow::UpdaterWindow(const std::u16string& program_folder, std::optional<bool> answer,
                             const RunSettings& settings)
    : answer_(answer),
      logic_thread_([this](std::function<void()> task) { PostTask(window_, std::move(task)); }),
      marshalled_(*this, logic_thread_.Calls()),
      logic_(marshalled_, program_folder) {
  logic_.SetRunSettings(settings);
  RegisterWindowClass(kMainClass, WindowProcOf<UpdaterWindow>, COLOR_BTNFACE);
  window_ = ::CreateWindowExW(WS_EX_APPWINDOW, kMainClass, Wide(kLoadingCaption).c_str(), kMainStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window_) return;
  SetProgramIcon(window_);
  CreateControls();
  LayOut();
}

UpdaterWindow::~UpdaterWindow() { Shutdown(); }

void UpdaterWindow::CreateControls() {
  lbtitle_ = CreateControl(window_, L"STATIC", L"",
                           WS_VISIBLE | SS_CENTER | SS_ENDELLIPSIS | SS_NOPREFIX | SS_NOTIFY, kTitleId);
  lbprogress_ = CreateControl(window_, L"STATIC", L"", WS_VISIBLE | SS_CENTER | SS_NOPREFIX, kProgressId);
  bar_ = CreateControl(window_, PROGRESS_CLASSW, L"", 0, kBarId);
  ::SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
  bytes_ = CreateControl(window_, L"STATIC", L"", SS_CENTER | SS_NOPREFIX, kBytesId);
  // The developer buttons: out of sight, right of the window's width.
  commands_[0] = CreateControl(window_, L"BUTTON", L"Command1", BS_PUSHBUTTON, kCommand1Id);
  commands_[1] = CreateControl(window_, L"BUTTON", L"Command2", BS_PUSHBUTTON, kCommand2Id);
  commands_[2] = CreateControl(window_, L"BUTTON", L"Command3", BS_PUSHBUTTON, kCommand3Id);
  title_tip_.Attach(window_, lbtitle_);
  FillInfor();
}

int UpdaterWindow::Px(int twips) const { return TwipsToPixels(twips, font_ ? font_->Dpi() : 96); }

void UpdaterWindow::LayOut() {
  using namespace main_layout;
  // The font of an earlier DPI goes once no control uses it.
  const std::unique_ptr<UiFont> earlier = std::move(font_);
  font_ = std::make_unique<UiFont>(DpiOfWindow(window_));
  SetClientSize(window_, Px(kClientWidth), Px(kClientHeight));
  const int left = Px(kLabelLeft), width = Px(kLabelWidth);
  // One-line labels at least a line high, so that no glyph is cut.
  const int line = font_->LineHeight();
  MoveControl(lbtitle_, left, Px(kTitleTop), width, std::max(Px(kTitleHeight), line));
  MoveControl(lbprogress_, left, Px(kProgressTop), width, std::max(Px(kProgressHeight), line));
  MoveControl(bar_, left, Px(kBarTop), width, Px(kBarHeight));
  MoveControl(bytes_, left, Px(kBytesTop), width, std::max(Px(kBytesHeight), line));
  const int button_width = (50 * font_->BaseX() + 2) / 4, button_height = (14 * font_->BaseY() + 4) / 8;
  const int command_tops[] = {kCommand1Top, kCommand2Top, kCommand3Top};
  for (int i = 0; i < 3; ++i) MoveControl(commands_[i], Px(kCommandLeft), Px(command_tops[i]), button_width, button_height);
  SetFontOnChildren(window_, font_->Handle());
  title_tip_.SetFont(font_->Handle(), WorkAreaOf(window_).Width() / 2);
  FillInfor();
}

void UpdaterWindow::FillInfor() {
  using namespace main_layout;
  if (!font_) return;
  // The notes: centred, whole lines only, and a scroll bar only when they
  // are longer than the box (an edit control shows one always or never,
  // so the control is made again when that changes).
  const std::wstring text = Wide(WithCrLf(infor_));
  const int line = font_->LineHeight();
  const int visible_lines = WholeLines(Px(kInforHeight), line);
  for (bool scroll_bar : {false, true}) {
    if (lbinfor_) ::DestroyWindow(lbinfor_);
    lbinfor_ = CreateControl(window_, L"EDIT", L"",
                             WS_VISIBLE | ES_MULTILINE | ES_CENTER | ES_READONLY | ES_AUTOVSCROLL |
                                 (scroll_bar ? WS_VSCROLL : 0),
                             kInforId);
    ::SendMessageW(lbinfor_, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), FALSE);
    MoveControl(lbinfor_, Px(kLabelLeft), Px(kInforTop), Px(kLabelWidth), Px(kInforHeight));
    ::SetWindowTextW(lbinfor_, text.c_str());
    RECT client;
    ::GetClientRect(lbinfor_, &client);
    client.bottom = client.top + visible_lines * line;
    ::SendMessageW(lbinfor_, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&client));
    const int lines = static_cast<int>(::SendMessageW(lbinfor_, EM_GETLINECOUNT, 0, 0));
    if (lines <= visible_lines) break;
  }
}

int UpdaterWindow::Run() {
  logic_.Form_Load();
  MSG msg;
  while (!exit_status_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // A quit asked for before the loop ran (a start-up that ends at once).
  ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  Shutdown();
  return exit_status_.value_or(kExitFailed);
}

void UpdaterWindow::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // A download under way ends, calls waiting for this thread return, and
  // the logic's thread is waited for; nothing is posted after that.
  logic_.RequestStop();
  logic_thread_.Stop();
  if (!window_) return;
  DropPostedTasks(window_);
  ::DestroyWindow(window_);
}

LRESULT UpdaterWindow::Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTaskMessage:
      RunPostedTask(lparam);
      return 0;
    case WM_TIMER:
      if (wparam == kTimer1Id) {
        (void)logic_thread_.TryRun([this] { logic_.Timer1_Timer(); });
      } else if (wparam == kTimer2Id) {
        (void)logic_thread_.TryRun([this] { logic_.Timer2_Timer(); });
      } else if (wparam == kMeterTimerId) {
        RefreshMeter();
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == kCommand1Id) (void)logic_thread_.TryRun([this] { logic_.Command1_Click(); });
      if (LOWORD(wparam) == kCommand2Id) (void)logic_thread_.TryRun([this] { logic_.Command2_Click(); });
      return 0;
    case WM_CLOSE:
      // Alt+F4 and the taskbar's close still come here (as SC_CLOSE) though
      // the window has no system menu, on Windows and in Wine alike.
      AskToStop();
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The labels and the read-only notes are painted like the window;
      // lbprogress in red.
      HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(dc, reinterpret_cast<HWND>(lparam) == lbprogress_ ? RGB(255, 0, 0)
                                                                        : ::GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED:
      FollowDpiChange(window, lparam, [&] { LayOut(); });
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void UpdaterWindow::AskToStop() {
  // Ended, or a box of the run is waiting for its answer: the request is
  // not for us to take.
  if (exit_status_ || OpenBoxes() > 0) return;
  const bool stop = answer_ ? *answer_ : Box(std::u16string(kStopQuestion), u"", true).value_or(false);
  // The run ends at its next tick, exit status 1, update.txt kept; the
  // download under way is cut and its temporary file removed.
  if (stop && !exit_status_) logic_.RequestStop();
}

std::optional<bool> UpdaterWindow::Box(const std::u16string& text, const std::u16string& below, bool question,
                                       bool below_selected) {
  BoxContent content{text, below, below_selected, question};
  return ShowBox(content, BoxPlace{window_, Placement::kBelowOwner, answer_.has_value()});
}

void UpdaterWindow::SetCaption(const std::u16string& caption) { SetWindowTextOf(window_, caption); }

void UpdaterWindow::SetLabel(MainLabel label, const std::u16string& text) {
  switch (label) {
    case MainLabel::lbtitle:
      SetWindowTextOf(lbtitle_, text);
      title_tip_.SetText(text);
      break;
    case MainLabel::lbinfor:
      infor_ = text;
      FillInfor();
      break;
    case MainLabel::lbprogress:
      SetWindowTextOf(lbprogress_, text);
      break;
  }
}

void UpdaterWindow::SetTimer(MainTimer timer, bool enabled) {
  const int index = timer == MainTimer::Timer1 ? 0 : 1;
  const UINT_PTR id = index == 0 ? kTimer1Id : kTimer2Id;
  if (!enabled) {
    ::KillTimer(window_, id);
  } else if (!timers_[index]) {
    ::SetTimer(window_, id, index == 0 ? 1000 : 10, nullptr);
  }
  timers_[index] = enabled;
}

void UpdaterWindow::ShowCentred() {
  const Rect outer = WindowRectOf(window_);
  const Point at = PlaceWindow(outer.Width(), outer.Height(), std::nullopt, Placement::kBelowOwner,
                               WorkAreaOf(window_), 0);
  ::SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  ::UpdateWindow(window_);
}

void UpdaterWindow::ShowMessage(const std::u16string& text) { (void)Box(text, u"", false); }

bool UpdaterWindow::AskYesNo(const std::u16string& text) {
  if (answer_) return *answer_;
  return Box(text, u"", true).value_or(true);
}

void UpdaterWindow::ShowFailure(const std::u16string& text, const std::u16string& detail) {
  (void)Box(text, detail, false);
}

bool UpdaterWindow::AskAfterFailure(const std::u16string& text, const std::u16string& detail) {
  if (answer_) return *answer_;
  return Box(text, detail, true).value_or(true);
}

void UpdaterWindow::OpenWithShell(const std::u16string& target) {
  // No program took the address (none is set for web addresses, or it
  // would not start): the user copies it from the box.
  if (!ShellOpen(target)) (void)Box(std::u16string(kNoBrowserText), target, false, true);
}

void UpdaterWindow::EndProgram(int exit_status) {
  exit_status_ = exit_status;
  ::KillTimer(window_, kTimer1Id);
  ::KillTimer(window_, kTimer2Id);
  ::KillTimer(window_, kMeterTimerId);
  ::ShowWindow(window_, SW_HIDE);
  ::PostQuitMessage(0);
}

void UpdaterWindow::ShowDownload(const std::u16string&, std::uint64_t received, std::optional<std::uint64_t> total) {
  const auto now = DownloadMeter::Clock::now();
  if (received == 0) meter_.Start(now);
  meter_.Update(received, total, now);
  ::SetTimer(window_, kMeterTimerId, kMeterRefreshMs, nullptr);
  RefreshMeter();
}

void UpdaterWindow::EndDownload() {
  meter_.Stop();
  ::KillTimer(window_, kMeterTimerId);
  RefreshMeter();
}

void UpdaterWindow::RefreshMeter() {
  if (!meter_.Visible(DownloadMeter::Clock::now())) {
    ::ShowWindow(bar_, SW_HIDE);
    ::ShowWindow(bytes_, SW_HIDE);
    return;
  }
  const std::optional<int> permille = meter_.Permille();
  if (permille.has_value() == marquee_) {
    // A download of unknown size moves the bar to and fro.
    marquee_ = !permille;
    const LONG_PTR style = ::GetWindowLongPtrW(bar_, GWL_STYLE);
    ::SetWindowLongPtrW(bar_, GWL_STYLE, marquee_ ? style | PBS_MARQUEE : style & ~LONG_PTR{PBS_MARQUEE});
    ::SendMessageW(bar_, PBM_SETMARQUEE, marquee_, 30);
  }
  if (permille) ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(*permille), 0);
  const std::u16string text = meter_.Text();
  if (WindowText(bytes_) != text) SetWindowTextOf(bytes_, text);
  ::ShowWindow(bar_, SW_SHOWNA);
  ::ShowWindow(bytes_, SW_SHOWNA);
}

void UpdaterWindow::SetSmallIcon(const std::u16string& file, std::int16_t index) {
  SetSmallIconFromFile(window_, file, index);
}

}  // namespace update::win32
