#include "maker/make.h"

#include "common/checksum.h"
#include "common/file_routines.h"
#include "common/strings.h"
#include "common/text_decoding.h"
#include "maker/entry_texts.h"
#include "maker/maker_texts.h"
#include "manifest/entry_places.h"
#include "manifest/manifest.h"
#include "manifest/page_expiry.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "signing/file_sha256.h"
#include "signing/keys.h"
#include "signing/page_signature.h"

#include <chrono>
#include <optional>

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

// The file as the system writes its path, for the failures that name it.
std::u16string Place(const std::u16string& source_folder, const UpdateEntry& entry) {
  return FromUtf8(NativePath(source_folder + entry.path + u"\\" + entry.name));
}

// A place the updater refuses makes it refuse the whole page.
void CheckTheUpdaterTakesThePlace(const std::u16string& source_folder, const UpdateEntry& entry) {
  try {
    CheckEntryPlaces(entry);
  } catch (const Error&) {
    if ((entry.path + entry.name).find(u':') != std::u16string::npos) {
      throw Error(u"文件名或文件夹名含有冒号(:),更新程序会拒绝整个页面: " + Place(source_folder, entry));
    }
    throw Error(u"更新程序会拒绝这个文件的位置(它自用的文件夹或名称),整个页面将无法使用: " +
                Place(source_folder, entry));
  }
}

// Reads the page as the manifest stage does (GBK, comments removed,
// references and escapes turned into characters) and holds it against the
// entries meant: a name holding the tag of a later field cannot be written
// so that it reads back (the reader turns references into characters before
// it looks for tags), and fails the make.
void CheckThePageReadsBack(const std::u16string& source_folder, const MadePage& made,
                           const std::vector<UpdateEntry>& meant) {
  std::vector<std::uint8_t> bytes = EncodeText(made.page, kAnsiCharset);
  bytes.insert(bytes.end(), made.signature.begin(), made.signature.end());
  const std::vector<UpdateEntry> read = ReadManifest(TrimSpaces(BytesToBstr(bytes, u"GBK"))).entries;
  for (std::size_t i = 0; i < meant.size(); ++i) {
    if (i >= read.size() || read[i] != meant[i]) {
      throw Error(u"更新程序读回页面时这个文件的条目与所写不符(文件名或页面中的文字被当作标记),无法发布: " +
                  Place(source_folder, meant[i]));
    }
  }
  if (read.size() != meant.size()) throw Error(u"更新程序读回页面时的文件数与列出的不符,无法发布");
}

}  // namespace

MadePage MakePage(const std::u16string& source_folder, const MakerInputs& inputs) {
  std::optional<EcKeyPair> key;
  // Typed by the maintainer in the system's own form.
  if (!inputs.key_file.empty()) key = ReadKeyFile(CorePath(ToUtf8(inputs.key_file)));
  ListFolderFiles(source_folder);
  ManifestSource source = inputs.header;
  source.entries.clear();
  source.totalsize = 0;
  // The entries as the updater must read them back.
  std::vector<UpdateEntry> meant;
  for (const FileListEntry& file : fileList) {
    const std::u16string relative = file.folder.substr(source_folder.size());
    if (relative.empty() && file.name == maker_texts::kPageName) continue;
    CheckNameFitsThePage(file, relative);
    UpdateEntry entry = MakeEntry(inputs.url, relative, file.name, file.crc32);
    entry.url = EntryAddress(inputs.url, relative, file.name);
    CheckTheUpdaterTakesThePlace(source_folder, entry);
    if (key) entry.sha256 = FileSHA256(file.folder + u"\\" + file.name);
    meant.push_back(entry);
    entry.path = PageValue(entry.path);
    entry.downname = PageValue(entry.downname);
    entry.name = PageValue(entry.name);
    source.entries.push_back(std::move(entry));
    source.totalsize += file.size;
  }
  if (key) source.sequence = SequenceNow();
  if (key && inputs.expires_days) source.expires = ExpiryAfter(*inputs.expires_days);
  MadePage made{WriteManifestPage(source), source.entries.size(), source.totalsize, {}};
  if (key) made.signature = PageSignatureComment(*key, EncodeText(made.page, kAnsiCharset));
  CheckThePageReadsBack(source_folder, made, meant);
  return made;
}

void StorePage(const std::u16string& source_folder, const MadePage& made) {
  const std::u16string path = PagePath(source_folder);
  std::vector<std::uint8_t> bytes = EncodeText(made.page, kAnsiCharset);
  if (made.signature.empty()) {
    WriteTextFile(path, made.page);
  } else {
    bytes.insert(bytes.end(), made.signature.begin(), made.signature.end());
    WriteFileBytes(path, bytes.data(), bytes.size());
  }
  // The text write reports nothing; a page that is not there whole must not
  // be reported as made.
  if (!OrdinaryFileExists(path) || FileSize(path) != bytes.size()) {
    throw Error(u"无法写入页面: " + path);
  }
}

std::u16string ExpiryAfter(int days) {
  using namespace std::chrono;
  return PageTimeText(floor<seconds>(system_clock::now()) + std::chrono::days(days));
}

std::u16string SequenceNow() {
  // The digits of the page time: YYYYMMDDhhmmss.
  std::u16string digits;
  for (const char16_t c : PageTimeText(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()))) {
    if (c >= u'0' && c <= u'9') digits += c;
  }
  return digits;
}

}  // namespace update
