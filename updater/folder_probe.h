#pragma once

#include <string>

namespace update {

// This run may create, rename and remove a file in `folder`: a probe file
// with an unguessable name is made, renamed and removed, and must be gone
// afterwards. A delete that reports success is not taken as proof: Wine
// reports one in a folder it cannot write and leaves the file.
[[nodiscard]] bool CanChangeFilesIn(const std::u16string& folder);

// Removes the probe files a run killed while probing left in `folder`. Only
// under the folder's run lock: a probe under way is another run's.
void RemoveLeftoverProbes(const std::u16string& folder);

}  // namespace update
