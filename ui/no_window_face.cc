// The window face of a build that has no window toolkit: no window can be
// opened, so callers take the terminal face, as they do for a display that
// does not answer.
#include "ui/window_face.h"

namespace update {

std::optional<int> RunUpdaterWindow(const std::u16string&, std::optional<bool>) { return std::nullopt; }

std::optional<int> RunMakerWindow(const std::u16string&, std::optional<bool>) { return std::nullopt; }

bool ShowMessageAlone(const std::u16string&, bool) { return false; }

}  // namespace update
