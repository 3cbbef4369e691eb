#pragma once

#include <wx/toplevel.h>

#include <cstdint>
#include <string>

namespace update {

// The screen's dots per inch, for layouts given in twips.
[[nodiscard]] int ScreenDpi();

// Sets the window's icon to image `index` of an icon or image file; a file
// that cannot be read, or an index it lacks, changes nothing and is not
// reported.
void SetIconFromFile(wxTopLevelWindow& window, const std::u16string& file, std::int16_t index);

}  // namespace update
