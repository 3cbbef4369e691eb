#pragma once

#include <string>
#include <vector>

#include "manifest/update_entry.h"

namespace update {

// The run owns the staging folder: a folder that something left where one
// of the page's files is staged, downloaded or keeps its validator would
// fail this run and every later one. Removes each such folder (links are
// neither followed nor removed: the places' checks refuse them). Looks only
// when the staging folder exists. Raises Error when one cannot be removed.
void ClearFoldersWhereFilesBelong(const std::u16string& staging, const std::vector<UpdateEntry>& entries);

}  // namespace update
