#pragma once

#include <wx/dialog.h>

#include <string>

#include "ui/window_layout.h"

namespace update {

// The program's message boxes: a text and an OK button, or Yes ("是") and No
// ("否") for a question. The buttons sit at fixed places from the box's
// bottom right corner, so that scripts (and tests) can find them.
namespace message_box_layout {
inline constexpr int kButtonWidth = 80;
inline constexpr int kButtonHeight = 28;
inline constexpr int kMargin = 10;
}  // namespace message_box_layout

// Modal. With `auto_close`, the box closes by itself after a second.
void ShowMessageBox(wxWindow* parent, const std::u16string& text, bool auto_close);
// Modal; true for Yes.
[[nodiscard]] bool AskYesNoBox(wxWindow* parent, const std::u16string& text);

}  // namespace update
