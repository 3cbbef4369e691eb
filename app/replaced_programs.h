#pragma once

#include <string_view>

namespace update {

// Removes the copies of replaced programs that an earlier install moved
// aside because they were running ("<name>.old~" and 16 hex digits), from
// the top of `folder` (core path form). A copy that still runs cannot be
// removed yet and stays for a later start; no failure is reported.
void RemoveProgramsMovedAside(std::u16string_view folder);

}  // namespace update
