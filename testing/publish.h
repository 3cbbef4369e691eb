#pragma once

#include <string>

#include "manifest/manifest.h"

namespace update::testing {

// Publishes a folder of prepared files with the maker's make: writes its
// manifest page "upinfor.html" into it, each file addressed below
// `base_url`. The header texts come from `header`; entries and total size
// are the make's.
void PublishFolder(const std::u16string& folder, const std::u16string& base_url,
                   const ManifestSource& header);

}  // namespace update::testing
