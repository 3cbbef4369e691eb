/*
 * Wraps one tooltip window: Attach creates it and registers the control, and later changes go to
 * it as messages, skipped while there is no window.
 */
#include "ui/win32/win32_tooltip.h"

#include "ui/win32/win32_text.h"

namespace update::win32 {

Tooltip::~Tooltip() {
  if (tip_) ::DestroyWindow(tip_);
}

// Adding and updating both build their record here, because the tooltip finds its tool by the same
// hwnd and uId.
TOOLINFOW Tooltip::Info() {
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  // The first flag makes uId a window handle; the second lets the tooltip catch the control's
  // mouse messages itself.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner_;
  info.uId = reinterpret_cast<UINT_PTR>(control_);
  info.lpszText = text_.data();
  return info;
}

void Tooltip::Attach(HWND owner, HWND control) {
  owner_ = owner;
  control_ = control;
  tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
  if (!tip_) return;
  TOOLINFOW info = Info();
  ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void Tooltip::SetText(std::u16string_view text) {
  // Stored before the check, so a text set ahead of Attach is the one it registers.
  text_ = Wide(text);
  if (!tip_) return;
  TOOLINFOW info = Info();
  ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void Tooltip::SetFont(HFONT font, int max_width) {
  if (!tip_) return;
  ::SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, max_width);
}

}  // namespace update::win32
