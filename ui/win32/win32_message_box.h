#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/win32/box_layout.h"
#include "ui/win32/win32_control_ids.h"

namespace update::win32 {

// The program's message boxes, titled "提示": a text and 确定, or a question
// with 是 and 否. Sized to their text with the platform's margins, in the
// program's font, at the DPI of their monitor. The boxes have no close
// button: a question is answered with its buttons (Alt+F4 and Esc do
// nothing), a plain box also closes with Esc or Alt+F4.
struct BoxContent {
  std::u16string text;
  // Shown below the text, apart from it, in a read-only box the user can
  // select and copy from: a failure's reason, an address. Empty: none.
  std::u16string below;
  // The part below has the focus, all selected, ready for Ctrl+C.
  bool below_selected = false;
  bool question = false;
};

struct BoxPlace {
  // The window the box belongs to (disabled while the box is open); none
  // for a box on its own, centred on the screen.
  HWND owner = nullptr;
  Placement placement = Placement::kBelowOwner;
  // A plain box closes by itself after a second (unattended runs).
  bool auto_close = false;
};

// Modal: returns when the box is answered; true for 是 (and for 确定).
// Nothing when the box cannot be made (no display): nothing was shown.
// A quit request that comes while the box is open closes it (answered 否)
// and is passed on to the loop outside.
[[nodiscard]] std::optional<bool> ShowBox(const BoxContent& content, const BoxPlace& place);

// How many boxes are open on this thread.
[[nodiscard]] int OpenBoxes();

}  // namespace update::win32
