#pragma once

#include <wx/dialog.h>

#include <string>

#include "ui/window_layout.h"

namespace update {

// The program's message boxes, laid out by the toolkit's sizers with the
// platform's margins and sized to their text. The buttons sit at the box's
// bottom right, kButtonWidth × kButtonHeight pixels each at 96 dots per
// inch (more at higher resolutions), kMargin from the edges and from each
// other.
namespace message_box_layout {
inline constexpr int kButtonWidth = 80;
inline constexpr int kButtonHeight = 28;
inline constexpr int kMargin = 10;
}  // namespace message_box_layout

// What one box shows: the text, a detail below it (the reason of a
// failure), and an address the user may copy.
struct MessageBoxContent {
  std::u16string text;
  std::u16string detail;
  std::u16string address;
};

// Modal. With `auto_close`, the box closes by itself after a second.
void ShowMessageBox(wxWindow* parent, const MessageBoxContent& content, bool auto_close);
// Modal; true for Yes.
[[nodiscard]] bool AskYesNoBox(wxWindow* parent, const MessageBoxContent& content);

}  // namespace update
