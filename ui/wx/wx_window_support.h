#pragma once

#include <wx/timer.h>
#include <wx/toplevel.h>

#include <memory>

#include <cstdint>
#include <string>

namespace update {

// The screen's dots per inch, for layouts given in twips.
[[nodiscard]] int ScreenDpi();

// Sets the window's icon to image `index` of an icon or image file; a file
// that cannot be read, or an index it lacks, changes nothing and is not
// reported.
void SetIconFromFile(wxTopLevelWindow& window, const std::u16string& file, std::int16_t index);

// For tests and for scripts that check what a user sees: when the
// environment names a file in UPDATE_CONTROL_TEXTS, every few tenths of a
// second the texts of every shown window and control are written there, as
// read from the controls themselves. One line each, tab-separated: the
// window's name, the control's name, its kind, "shown" or "hidden", its
// rectangle in its parent's client area and that area's size
// ("x,y,w,h/W,H"), and its text (a list's items after its text, each after
// "|"; line breaks as "\n").
// The timer lives as long as the returned object; nothing when not asked.
[[nodiscard]] std::unique_ptr<wxTimer> StartTellingControlTexts();

}  // namespace update
