#include "ui/win32/win32_message_box.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/win32/win32_dpi.h"
#include "ui/win32/win32_text.h"
#include "ui/win32/win32_window.h"
#include "ui/window_layout.h"

namespace update::win32 {
namespace {

constexpr wchar_t kBoxClass[] = L"update_message_box";
constexpr UINT_PTR kAutoCloseTimer = 1;
constexpr int kMaxBelowLines = 8;

thread_local int open_boxes = 0;

class Box;
// The boxes open on this thread, the newest last. A box of the run comes
// while another is open when the user's stop question is still up.
thread_local std::vector<Box*> box_stack;

class Box {
 public:
  Box(const BoxContent& content, const BoxPlace& place) : content_(content), place_(place) {}
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

  std::optional<bool> Run();
  // A box never stands over an open question, where a click meant for the
  // question would land on it: the question ends as answered No (not to
  // stop: the run has come to what it shows next) and goes, before the
  // new box shows; its loop ends when the new box's does.
  void GiveWay() {
    if (!content_.question || done_) return;
    Answer(false);
    ::ShowWindow(window_, SW_HIDE);
  }
  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void CreateBelow(bool scroll_bar);
  void LayOut(bool place);
  void Answer(bool yes) {
    answer_ = yes;
    done_ = true;
  }
  [[nodiscard]] int FocusedButton() const;

  const BoxContent& content_;
  BoxPlace place_;
  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HWND below_ = nullptr;
  std::vector<HWND> buttons_;
  std::unique_ptr<UiFont> font_;
  Rect band_;
  bool done_ = false;
  bool answer_ = false;
};

std::optional<bool> Box::Run() {
  RegisterWindowClass(kBoxClass, WindowProcOf<Box>, COLOR_WINDOW);
  const bool owned = place_.owner && ::IsWindowVisible(place_.owner);
  if (!owned) place_.owner = nullptr;
  // Made where its owner is, so that it starts at that monitor's DPI.
  const Rect origin = owned ? WindowRectOf(place_.owner) : WorkAreaOf(nullptr);
  window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | (owned ? 0 : WS_EX_APPWINDOW), kBoxClass,
                              Wide(kMessageBoxTitle).c_str(), WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, origin.left,
                              origin.top, 100, 100, place_.owner, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window_) return std::nullopt;
  if (!box_stack.empty()) box_stack.back()->GiveWay();
  box_stack.push_back(this);
  ++open_boxes;
  SetProgramIcon(window_);
  text_ = CreateControl(window_, L"STATIC", Wide(content_.text).c_str(),
                        WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kBoxTextId);
  if (!content_.below.empty()) CreateBelow(false);
  auto add_button = [&](std::u16string_view caption, int id, bool default_button) {
    buttons_.push_back(CreateControl(window_, L"BUTTON", Wide(caption).c_str(),
                                     WS_VISIBLE | WS_TABSTOP | (default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                     id));
  };
  if (content_.question) {
    add_button(kYesCaption, kYesButtonId, true);
    add_button(kNoCaption, kNoButtonId, false);
  } else {
    add_button(kOkCaption, kOkButtonId, true);
  }
  LayOut(true);

  const bool owner_was_enabled = place_.owner && ::IsWindowEnabled(place_.owner);
  if (owner_was_enabled) ::EnableWindow(place_.owner, FALSE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  if (content_.below_selected && below_) {
    ::SetFocus(below_);
    ::SendMessageW(below_, EM_SETSEL, 0, -1);
  } else {
    ::SetFocus(buttons_.front());
  }
  if (place_.auto_close && !content_.question) ::SetTimer(window_, kAutoCloseTimer, 1000, nullptr);

  std::optional<WPARAM> quit;
  MSG msg;
  while (!done_) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = msg.wParam;
      break;
    }
    if (got < 0) break;
    if (!::IsDialogMessageW(window_, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  // The owner comes back first, so that it is the window activated next.
  if (owner_was_enabled) ::EnableWindow(place_.owner, TRUE);
  ::DestroyWindow(window_);
  box_stack.erase(std::find(box_stack.begin(), box_stack.end(), this));
  --open_boxes;
  if (quit) ::PostQuitMessage(static_cast<int>(*quit));
  return answer_;
}

void Box::CreateBelow(bool scroll_bar) {
  if (below_) ::DestroyWindow(below_);
  // An address to copy stays on one line (scrolled sideways when long);
  // a detail breaks into lines.
  const DWORD shape = content_.below_selected ? ES_AUTOHSCROLL
                                              : ES_MULTILINE | ES_AUTOVSCROLL | (scroll_bar ? WS_VSCROLL : 0);
  below_ = CreateControl(window_, L"EDIT", Wide(content_.below).c_str(),
                         WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_NOHIDESEL | shape, kBoxBelowId);
  ::SetWindowPos(below_, text_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);  // after the text, for Tab
  if (font_) ::SendMessageW(below_, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), FALSE);
}

int Box::FocusedButton() const {
  HWND focus = ::GetFocus();
  for (HWND button : buttons_) {
    if (button == focus) return ::GetDlgCtrlID(button);
  }
  return content_.question ? kYesButtonId : kOkButtonId;
}

void Box::LayOut(bool place) {
  // The font of an earlier DPI goes once no control uses it.
  const std::unique_ptr<UiFont> earlier = std::move(font_);
  font_ = std::make_unique<UiFont>(DpiOfWindow(window_));
  SetFontOnChildren(window_, font_->Handle());
  const Rect work = WorkAreaOf(place_.owner ? place_.owner : window_);
  const BoxMetrics metrics = BoxMetricsFor(font_->BaseX(), font_->BaseY(), work.Width());
  const SIZE text = font_->Measure(Wide(content_.text), metrics.max_text_width);
  int width = text.cx;
  int below_height = 0;
  if (below_) {
    // An address is best seen on one line, when the box can be that wide.
    const int edit_slack = 2 * ::GetSystemMetrics(SM_CXEDGE);
    width = std::max<int>(width, font_->Measure(Wide(content_.below)).cx + edit_slack);
    width = std::min(width, metrics.max_text_width);
    // The edit control breaks the lines itself; it says how many it made.
    for (bool scroll_bar : {false, true}) {
      if (scroll_bar) CreateBelow(true);
      ::SendMessageW(below_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
      MoveControl(below_, 0, 0, width, kMaxBelowLines * font_->LineHeight());
      const int lines = content_.below_selected ? 1 : static_cast<int>(::SendMessageW(below_, EM_GETLINECOUNT, 0, 0));
      below_height = std::min(lines, kMaxBelowLines) * font_->LineHeight();
      if (lines <= kMaxBelowLines) break;
    }
  }
  const BoxLayout layout =
      LayOutBox(metrics, width, text.cy, below_height, static_cast<int>(buttons_.size()));
  MoveControl(text_, layout.text.left, layout.text.top, layout.text.Width(), layout.text.Height());
  if (below_) MoveControl(below_, layout.below.left, layout.below.top, layout.below.Width(), layout.below.Height());
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const Rect& b = layout.buttons[i];
    MoveControl(buttons_[i], b.left, b.top, b.Width(), b.Height());
  }
  band_ = layout.band;
  SetClientSize(window_, layout.client_width, layout.client_height);
  if (!place) return;
  const Rect outer = WindowRectOf(window_);
  std::optional<Rect> owner;
  if (place_.owner) owner = WindowRectOf(place_.owner);
  const Point at = PlaceWindow(outer.Width(), outer.Height(), owner, place_.placement, work, metrics.margin_y);
  ::SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT Box::Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kYesButtonId:
          Answer(true);
          return 0;
        case kNoButtonId:
          Answer(false);
          return 0;
        case IDOK:  // Enter: the button with the focus
          Answer(FocusedButton() != kNoButtonId);
          return 0;
        case IDCANCEL:  // Esc
          if (!content_.question) Answer(true);
          return 0;
      }
      break;
    case DM_GETDEFID:
      // Enter answers with the button that has the focus, as in dialogs.
      return MAKELRESULT(FocusedButton(), DC_HASDEFID);
    case WM_CLOSE:
      if (!content_.question) Answer(true);
      return 0;
    case WM_TIMER:
      if (wparam == kAutoCloseTimer) Answer(true);
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The text and the read-only part below stand on the box's white.
      HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(window, &ps);
      const RECT band{band_.left, band_.top, band_.right, band_.bottom};
      ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_BTNFACE));
      ::EndPaint(window, &ps);
      return 0;
    }
    case WM_DPICHANGED:
      FollowDpiChange(window, lparam, [&] { LayOut(false); });
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::optional<bool> ShowBox(const BoxContent& content, const BoxPlace& place) {
  Box box(content, place);
  return box.Run();
}

int OpenBoxes() { return open_boxes; }

}  // namespace update::win32
