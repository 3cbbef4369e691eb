/*
 * Makes the manifest page from a folder's files and the given header, then stores it in that
 * folder.
 */
#include "testing/publish.h"

#include "maker/make.h"

namespace update::testing {

void PublishFolder(const std::u16string& folder, const std::u16string& base_url,
                   const ManifestSource& header) {
  MakerInputs inputs;
  inputs.header = header;
  inputs.url = base_url;
  StorePage(folder, MakePage(folder, inputs));
}

}  // namespace update::testing
