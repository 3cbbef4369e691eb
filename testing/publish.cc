#include "testing/publish.h"

#include "common/checksum.h"
#include "common/file_routines.h"

namespace update::testing {

void PublishFolder(const std::u16string& folder, const std::u16string& base_url,
                   ManifestSource header) {
  ListFolderFiles(folder);
  header.entries.clear();
  header.totalsize = 0;
  for (const FileListEntry& file : fileList) {
    const std::u16string relative = file.folder.substr(folder.size());
    if (relative.empty() && file.name == u"upinfor.html") continue;
    header.entries.push_back(MakeEntry(base_url, relative, file.name, file.crc32));
    header.totalsize += file.size;
  }
  WriteTextFile(folder + u"\\upinfor.html", WriteManifestPage(header));
}

}  // namespace update::testing
