#include "maker/make.h"

#include "common/checksum.h"
#include "common/file_routines.h"
#include "maker/maker_texts.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/text_stream.h"
#include "platform/utf.h"
#include "updater/manifest.h"

namespace update {
namespace {

std::u16string PagePath(const std::u16string& source_folder) {
  return source_folder + u"\\" + std::u16string(maker_texts::kPageName);
}

// The page is GBK: a name it cannot hold would be written with "?" in its
// place, and the "?" would turn the rest of the address into a query.
// Only the part below the source folder goes into the page.
void CheckNameFitsThePage(const FileListEntry& file, const std::u16string& relative) {
  if (!CanEncodeText(relative + u"\\" + file.name, kAnsiCharset)) {
    throw Error(u"文件名含有GBK无法表示的字符: " + FromUtf8(NativePath(file.folder + u"\\" + file.name)));
  }
}

}  // namespace

MadePage MakePage(const std::u16string& source_folder, const MakerInputs& inputs) {
  ListFolderFiles(source_folder);
  ManifestSource source = inputs.header;
  source.entries.clear();
  source.totalsize = 0;
  for (const FileListEntry& file : fileList) {
    const std::u16string relative = file.folder.substr(source_folder.size());
    if (relative.empty() && file.name == maker_texts::kPageName) continue;
    CheckNameFitsThePage(file, relative);
    source.entries.push_back(MakeEntry(inputs.url, relative, file.name, file.crc32));
    source.totalsize += file.size;
  }
  return {WriteManifestPage(source), source.entries.size(), source.totalsize};
}

void StorePage(const std::u16string& source_folder, const std::u16string& page) {
  const std::u16string path = PagePath(source_folder);
  WriteTextFile(path, page);
  // The write reports nothing; a page that is not there must not be
  // reported as made.
  const std::uint64_t expected = EncodeText(page, kAnsiCharset).size();
  if (!OrdinaryFileExists(path) || FileSize(path) != expected) {
    throw Error(u"无法写入页面: " + path);
  }
}

}  // namespace update
