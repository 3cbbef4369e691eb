#include "testing/publish.h"

#include "maker/make.h"

namespace update::testing {

void PublishFolder(const std::u16string& folder, const std::u16string& base_url,
                   const ManifestSource& header) {
  MakerInputs inputs;
  inputs.version = header.version;
  inputs.title = header.title;
  inputs.infor = header.infor;
  inputs.msg = header.msg;
  inputs.patchurl = header.patchurl;
  inputs.auto_ = header.auto_;
  inputs.url = base_url;
  inputs.redirect_script = header.redirect_script;
  StorePage(folder, MakePage(folder, inputs).page);
}

}  // namespace update::testing
