#pragma once

#include <string>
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

// "\a\\b" and "\a\b" are one place: each run of "\" made one.
[[nodiscard]] std::u16string SingleBackslashes(std::u16string place);

// The key of a place under which two places that are one on a file system
// that does not tell letter cases apart are equal: single backslashes, no
// "\" at the end, case folded. (On one that does tell them apart, folding
// only makes two places count as one that are not.)
[[nodiscard]] std::u16string PlaceKey(std::u16string place);

}  // namespace update
