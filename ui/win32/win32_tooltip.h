#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>

namespace update::win32 {

// A tooltip that shows a control's whole text while the pointer rests on
// it: for a label that is cut short with an ellipsis. The control needs
// SS_NOTIFY (a static) so that the pointer's messages reach it.
class Tooltip {
 public:
  Tooltip() = default;
  Tooltip(const Tooltip&) = delete;
  Tooltip& operator=(const Tooltip&) = delete;
  ~Tooltip();

  // Nothing happens when the tooltip cannot be made; the control works without.
  void Attach(HWND owner, HWND control);
  void SetText(std::u16string_view text);
  // Long texts break into lines no wider than `max_width` pixels.
  void SetFont(HFONT font, int max_width);

 private:
  [[nodiscard]] TOOLINFOW Info();

  HWND tip_ = nullptr;
  HWND owner_ = nullptr;
  HWND control_ = nullptr;
  std::wstring text_;
};

}  // namespace update::win32
