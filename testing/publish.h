#pragma once

#include <string>

#include "updater/manifest.h"

namespace update::testing {

// Publishes a folder of prepared files as a maintainer would: lists every
// file below it and writes its manifest page "upinfor.html" (GBK) into it,
// each file addressed below `base_url`. The header texts come from `header`;
// its entries and total size are filled here.
void PublishFolder(const std::u16string& folder, const std::u16string& base_url,
                   ManifestSource header);

}  // namespace update::testing
