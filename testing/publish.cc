#include "testing/publish.h"

#include "maker/make.h"

namespace update::testing {

void PublishFolder(const std::u16string& folder, const std::u16string& base_url,
                   const ManifestSource& header) {
  StorePage(folder, MakePage(folder, MakerInputs{header, base_url, {}, {}}));
}

}  // namespace update::testing
