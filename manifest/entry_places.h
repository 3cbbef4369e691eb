#pragma once

#include <string_view>

#include "manifest/update_entry.h"

namespace update {

// An entry's `path` must be a folder below the program folder (empty, or "\"
// and relative parts), its `name` and `downname` plain file names. Anything
// that could lead elsewhere - a ".." or "." part, an absolute path, a drive letter,
// a ":", a "/", a NUL - raises Error with a description that names the entry.
// So does a place in the staging folder or named like the downloads folder
// below it, in any letter case.
void CheckEntryPlaces(const UpdateEntry& entry);
}  // namespace update
