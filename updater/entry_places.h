#pragma once

#include "updater/update_entry.h"

namespace update {

// An entry's `path` must be a folder below the program folder (empty, or "\"
// and relative parts), its `name` and `downname` plain file names. Anything
// that could lead elsewhere - a ".." part, an absolute path, a drive letter,
// a ":", a "/", a NUL - raises Error with a description that names the entry.
void CheckEntryPlaces(const UpdateEntry& entry);

}  // namespace update
