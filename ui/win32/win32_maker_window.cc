/*
 * Shows the maker's form and connects its controls to logic_. CreateControls records each control
 * with its place in twips, and LayOut turns those records into pixels, again after a DPI change.
 * Run loads the logic, shows the window and pumps messages until exit_status_ is set; Handle
 * passes combo choices to the logic directly but runs a make on make_thread_. The logic reaches
 * the window through marshalled_, which brings the make thread's calls to the window's thread as
 * posted tasks. The destructor stops the make thread before the window goes.
 */
#include "ui/win32/win32_maker_window.h"

#include <commctrl.h>

#include <algorithm>

#include "maker/maker_texts.h"
#include "ui/win32/box_layout.h"
#include "ui/win32/win32_control_ids.h"
#include "ui/win32/win32_message_box.h"
#include "ui/win32/win32_text.h"
#include "ui/win32/win32_window.h"
#include "ui/window_layout.h"

namespace update::win32 {
namespace {

constexpr wchar_t kMakerClass[] = L"update_maker";
// Fixed single border: a caption, the system menu, a minimise and a close
// button; the size is the layout's.
constexpr DWORD kMakerStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// The lines of list LayOut adds below a combo box's field: with a 16-pixel line, 160 pixels on top
// of the field's own height.
constexpr int kComboListLines = 10;

}  // namespace

// The window is made with no size; LayOut gives it one, and must follow CreateControls because it
// walks controls_. The task poster reads window_ when it runs, not when it is made, so it may be
// set up while window_ is still null.
MakerWindowWin::MakerWindowWin(const std::u16string& program_folder, std::optional<bool> answer)
    : answer_(answer),
      make_thread_([this](std::function<void()> task) { PostTask(window_, std::move(task)); }),
      marshalled_(*this, make_thread_.Calls()),
      logic_(marshalled_, program_folder) {
  RegisterWindowClass(kMakerClass, WindowProcOf<MakerWindowWin>, COLOR_BTNFACE);
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kMakerClass, Wide(maker_texts::kCaption).c_str(), kMakerStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                              this);
  if (!window_) return;
  SetProgramIcon(window_);
  CreateControls();
  LayOut();
}

MakerWindowWin::~MakerWindowWin() {
  // A make under way is waited for; its calls to this window return at
  // once, and nothing is posted after that.
  make_thread_.Stop();
  if (!window_) return;
  // Done while the handle is still valid, so before DestroyWindow.
  DropPostedTasks(window_);
  ::DestroyWindow(window_);
}

void MakerWindowWin::CreateControls() {
  using namespace maker_layout;
  // For controls that are given no id of their own. The 14 labels and 13 text boxes take 100 to
  // 126, clear of the named ids, which start at 201.
  int next_id = 100;
  auto add = [&](const Place& p, const wchar_t* window_class, std::u16string_view text, DWORD style,
                 DWORD ex_style = 0, int id = 0) {
    HWND control = CreateControl(window_, window_class, Wide(text).c_str(), WS_VISIBLE | style, id ? id : next_id++,
                                 ex_style);
    controls_.push_back({control, p.left, p.top, p.width, p.height});
    return control;
  };
  auto label = [&](const Place& p, std::u16string_view caption) { add(p, L"STATIC", caption, SS_LEFT | SS_NOPREFIX); };
  auto box = [&](MakerBox which, const Place& p, std::u16string_view text, DWORD style = ES_AUTOHSCROLL) {
    boxes_[which] = add(p, L"EDIT", text, WS_TABSTOP | style, WS_EX_CLIENTEDGE);
  };
  // ES_WANTRETURN lets Enter start a new line in the box; without it IsDialogMessageW would treat
  // the key as a press of the default button.
  constexpr DWORD kMultiLine = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
  // In the design's tab order.
  label(kLabel1, u"version");
  // Tab follows the order of creation, so moving one of these calls moves its tab stop. Labels
  // have no WS_TABSTOP and are passed over.
  box(MakerBox::txtversion, kTxtversion, maker_texts::kVersion);
  label(kLabel2, u"title");
  box(MakerBox::txttitle, kTxttitle, maker_texts::kTitle);
  label(kLabel3, u"infor");
  box(MakerBox::txtinfor, kTxtinfor, u"", kMultiLine);
  label(kLabel4, u"msg");
  box(MakerBox::txtmsg, kTxtmsg, u"");
  label(kLabel10, maker_texts::kLabel10);
  label(kLabel5, u"patchurl");
  box(MakerBox::txtpatchurl, kTxtpatchurl, u"");
  label(kLabel6, u"filecount");
  box(MakerBox::txtfilecount, kTxtfilecount, u"");
  label(kLabel7, u"totalsize");
  box(MakerBox::txttotalsize, kTxttotalsize, u"");
  label(kLabel8, u"auto");
  box(MakerBox::txtauto, kTxtauto, maker_texts::kAuto);
  box(MakerBox::txturl, kTxturl, maker_texts::kUrl);
  cknoupdate_ = add(kCknoupdate, L"BUTTON", maker_texts::kRedirectScript, WS_TABSTOP | BS_AUTOCHECKBOX, 0, kCknoupdateId);
  label(kLabel9, maker_texts::kLabel9);
  // CBS_DROPDOWN keeps an edit field above the list, so text that is not in the list can be typed
  // as well.
  constexpr DWORD kComboStyle = WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
  combo1_ = add(kCombo1, WC_COMBOBOXW, u"", kComboStyle, 0, kCombo1Id);
  label(kLabel11, maker_texts::kLabel11);
  combo2_ = add(kCombo2, WC_COMBOBOXW, u"", kComboStyle, 0, kCombo2Id);
  label(kLabel12, maker_texts::kLabel12);
  box(MakerBox::txtkeyfile, kTxtkeyfile, u"");
  label(kLabel13, maker_texts::kLabel13);
  box(MakerBox::txtprevious, kTxtprevious, u"");
  label(kLabel14, maker_texts::kLabel14);
  box(MakerBox::txtlevel, kTxtlevel, maker_texts::kPatchLevel);
  box(MakerBox::txtshow, kTxtshow, u"", kMultiLine | WS_VSCROLL);
  add(kCommand1, L"BUTTON", maker_texts::kMake, WS_TABSTOP | BS_PUSHBUTTON, 0, kMakeButtonId);
}

int MakerWindowWin::Px(int twips) const { return TwipsToPixels(twips, font_ ? font_->Dpi() : 96); }

void MakerWindowWin::LayOut() {
  // The font of an earlier DPI goes once no control uses it.
  const std::unique_ptr<UiFont> earlier = std::move(font_);
  // The new font comes first: Px takes its DPI from it and the labels are measured in it. The
  // earlier one is deleted on return, after the controls have been given the new one.
  font_ = std::make_unique<UiFont>(DpiOfWindow(window_));
  SetFontOnChildren(window_, font_->Handle());
  SetClientSize(window_, Px(maker_layout::kClientWidth), Px(maker_layout::kClientHeight));
  const int line = font_->LineHeight();
  for (const Control& c : controls_) {
    int width = Px(c.width), height = Px(c.height);
    if (c.width == 0) {
      // A label: the size of its text.
      const SIZE text = font_->Measure(Wide(WindowText(c.window)));
      width = text.cx;
      height = text.cy;
    } else if (c.window == cknoupdate_) {
      // The box and its text a line high at least, whatever the font.
      height = std::max(height, line + 2);
    } else if (c.window == combo1_ || c.window == combo2_) {
      // A drop-down's height is its field (sized by its font) and its list.
      height = Px(c.height) + kComboListLines * line;
    }
    MoveControl(c.window, Px(c.left), Px(c.top), width, height);
  }
}

int MakerWindowWin::Run() {
  logic_.Form_Load();
  // Form_Load may already have ended the program through EndProgram. Then the window is never
  // shown and the loop below is not entered.
  if (!exit_status_) {
    const Rect outer = WindowRectOf(window_);
    const Point at = PlaceWindow(outer.Width(), outer.Height(), std::nullopt, Placement::kCentredOnOwner,
                                 WorkAreaOf(window_), 0);
    ::SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
  }
  MSG msg;
  // The status is tested before GetMessageW, which would otherwise wait for a message. A result of
  // 0 (quit) or -1 (error) ends the loop too.
  while (!exit_status_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Tab and Shift+Tab move between the boxes.
    if (::IsDialogMessageW(window_, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  // A loop that ended on the status can leave its WM_QUIT queued, where it would end the next
  // message loop on this thread; hence the removal above. The default covers a loop that ended
  // with no status set.
  return exit_status_.value_or(kMakeCompleted);
}

LRESULT MakerWindowWin::Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      // CBN_SELCHANGE comes from the user's choice, not from CB_SETCURSEL, so SetComboIndex does
      // not lead back here.
      if ((id == kCombo1Id || id == kCombo2Id) && code == CBN_SELCHANGE) {
        const int index = static_cast<int>(::SendMessageW(reinterpret_cast<HWND>(lparam), CB_GETCURSEL, 0, 0));
        if (id == kCombo1Id) {
          logic_.Combo1_Click(index);
        } else {
          logic_.Combo2_Click(index);
        }
      } else if (id == kMakeButtonId && code == BN_CLICKED) {
        // The make lists and checksums a folder that may hold large files:
        // on its own thread, one at a time, the button disabled meanwhile.
        HWND button = reinterpret_cast<HWND>(lparam);
        // The button is disabled only if the thread took the work. Even a make that ends at once
        // cannot enable it too early: that call waits as a task for this thread, which handles it
        // only after this message is done.
        if (make_thread_.TryRun([this, button] {
              logic_.Command1_Click();
              make_thread_.Calls().Call([button] { ::EnableWindow(button, TRUE); });
            })) {
          ::EnableWindow(button, FALSE);
        }
      }
      return 0;
    }
    case kRunTaskMessage:
      RunPostedTask(lparam);
      return 0;
    case WM_CLOSE:
      // Closing the window is the way out of the maker.
      if (!exit_status_) exit_status_ = kMakeCompleted;
      ::ShowWindow(window, SW_HIDE);
      ::PostQuitMessage(0);
      // DefWindowProcW would destroy the window on WM_CLOSE. Returning here keeps window_ valid
      // until the destructor destroys it.
      return 0;
    case WM_DPICHANGED:
      FollowDpiChange(window, lparam, [&] { LayOut(); });
      return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

std::u16string MakerWindowWin::Text(MakerBox box) const { return WindowText(boxes_.at(box)); }

void MakerWindowWin::SetText(MakerBox box, const std::u16string& text) {
  HWND control = boxes_.at(box);
  // A multi-line edit control breaks lines only at CR LF, so "a\nb" must go in as "a\r\nb". Text
  // for a one-line box is passed on unchanged.
  const bool multi_line = (::GetWindowLongPtrW(control, GWL_STYLE) & ES_MULTILINE) != 0;
  SetWindowTextOf(control, multi_line ? WithCrLf(text) : text);
}

bool MakerWindowWin::RedirectScriptTicked() const {
  return ::SendMessageW(cknoupdate_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MakerWindowWin::SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) {
  HWND control = Combo(combo);
  ::SendMessageW(control, CB_RESETCONTENT, 0, 0);
  // The list was emptied above, and the edit field with it. The control copies each string, so the
  // text need only last for the call.
  for (const auto& item : items) {
    const std::wstring text = Wide(item);
    ::SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

void MakerWindowWin::SetComboIndex(MakerCombo combo, int index) {
  ::SendMessageW(Combo(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool MakerWindowWin::ShowPatchProgress(const PatchingProgress& progress) {
  SetText(MakerBox::txtshow, PatchingText(progress));
  return true;
}

void MakerWindowWin::ShowMessage(const std::u16string& text) {
  (void)ShowBox(BoxContent{text, u"", false, false},
                BoxPlace{window_, Placement::kCentredOnOwner, answer_.has_value()});
}

void MakerWindowWin::EndProgram(int exit_status) {
  // Set before the quit is posted, since Run returns this value. PostQuitMessage acts on the
  // calling thread's queue, so this must run on the window's thread.
  exit_status_ = exit_status;
  ::ShowWindow(window_, SW_HIDE);
  ::PostQuitMessage(0);
}

void MakerWindowWin::SetSmallIcon(const std::u16string& file, std::int16_t index) {
  SetSmallIconFromFile(window_, file, index);
}

}  // namespace update::win32
