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
#include <set>
#include <string_view>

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

// A file of the release as the make lists it.
struct ListedFile {
  std::u16string path;      // where it is (core path)
  std::u16string relative;  // its folder below the source folder: "" or "\data\img"
  std::u16string name;
  std::uint64_t size = 0;
};

std::u16string PatchFolder(const std::u16string& source_folder) {
  return source_folder + u"\\" + std::u16string(maker_texts::kPatchFolderName);
}

// The patch folder or a folder in it: no file there belongs to a release.
bool InPatchFolder(std::u16string_view relative) {
  const std::u16string top = u"\\" + std::u16string(maker_texts::kPatchFolderName);
  return relative == top || relative.starts_with(top + u"\\");
}

// A path as the system writes it, for the texts that name it.
std::u16string Shown(std::u16string_view path) { return FromUtf8(NativePath(path)); }

// Hex digits of the old copy's SHA-256 in a patch's name: enough to keep the
// patches of one file from several earlier versions apart.
constexpr std::size_t kPatchNameDigits = 16;

// Files at least this big report their progress within the file, at each
// percent; at level 19 a smaller one takes a few seconds at most.
constexpr std::uint64_t kProgressWithinFile = std::uint64_t{4} << 20;

// A patch costs the updater a second request, a decode and, when anything
// goes wrong, the whole file after all: one that saves less than a tenth of
// the file (random or already compressed bytes) is not worth that.
bool ClearlySmaller(std::uint64_t patch_size, std::uint64_t file_size) { return patch_size * 10 <= file_size * 9; }

// One patch to make: from an earlier copy to a file of the release.
struct PatchJob {
  std::size_t file = 0;  // index into the listed files
  std::u16string old_path;
  std::u16string old_sha256;
};

// The earlier releases, as typed, in the core's form; each must be a folder.
std::vector<std::u16string> PreviousFolders(const MakerInputs& inputs) {
  std::vector<std::u16string> folders;
  for (const std::u16string& typed : inputs.previous_folders) {
    std::u16string folder = CorePath(ToUtf8(typed));
    while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    if (!FolderExists(folder)) throw Error(u"找不到旧版本文件夹: " + typed);
    folders.push_back(std::move(folder));
  }
  return folders;
}

// Makes room for this make's patches: what earlier makes left there would
// be published with the page but offered by none.
void EmptyPatchFolder(const std::u16string& source_folder) {
  const std::u16string folder = PatchFolder(source_folder);
  if (FolderExists(folder)) DeleteFolder(folder);
  CreateFolder(folder);
}

void CreateFoldersBelow(std::u16string folder, std::u16string_view relative) {
  for (std::size_t at = 1; at <= relative.size();) {
    const std::size_t end = std::min(relative.find(u'\\', at), relative.size());
    folder += u'\\';
    folder += relative.substr(at, end - at);
    if (!FolderExists(folder)) CreateFolder(folder);
    at = end + 1;
  }
}

std::u16string EarlierDigest(const std::u16string& old_path) {
  try {
    return FileSHA256(old_path);
  } catch (const Error& e) {
    throw Error(u"无法读取旧版本中的文件,补丁无法制作: " + e.Description(), e.Kind(), e.SystemCode());
  }
}

// Each earlier copy that differs from its file, once per content; the
// files' SHA-256 are filled in on the way where they were not yet.
std::vector<PatchJob> PlanPatches(const std::vector<ListedFile>& files, const std::vector<std::u16string>& previous,
                                  std::vector<std::u16string>& digests) {
  std::vector<PatchJob> jobs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].size == 0) continue;  // nothing to patch into
    std::set<std::u16string> seen;
    for (const std::u16string& folder : previous) {
      const std::u16string old_path = folder + files[i].relative + u"\\" + files[i].name;
      if (!OrdinaryFileExists(old_path)) continue;
      std::u16string old_sha256 = EarlierDigest(old_path);
      if (digests[i].empty()) digests[i] = FileSHA256(files[i].path);
      if (old_sha256 == digests[i] || !seen.insert(old_sha256).second) continue;
      jobs.push_back({i, old_path, std::move(old_sha256)});
    }
  }
  return jobs;
}

// What stops a patch that could not be made, naming the file.
[[noreturn]] void RaisePatchFailure(PatchFailure failure, const PatchJob& job, const ListedFile& file,
                                    const std::u16string& patch_path) {
  switch (failure) {
    case PatchFailure::kOldFileUnreadable:
      throw Error(u"无法读取旧版本中的文件,补丁无法制作: " + Shown(job.old_path));
    case PatchFailure::kNewFileUnreadable:
      throw Error(u"无法读取要更新的文件,补丁无法制作: " + Shown(file.path));
    case PatchFailure::kResultNotWritten:
      throw Error(u"无法写入补丁文件: " + Shown(patch_path));
    case PatchFailure::kCancelled:
      throw Error(u"制作已停止,页面未写入");
    case PatchFailure::kPatchUnreadable:
    case PatchFailure::kDamagedPatch:
    case PatchFailure::kWindowOverCap:
    case PatchFailure::kWrongReference:
      break;
  }
  throw Error(u"补丁无法制作: " + Shown(file.path));
}

class PatchMaker {
 public:
  PatchMaker(const std::u16string& source_folder, const MakerInputs& inputs, const PatchingReport& report)
      : source_folder_(source_folder), inputs_(inputs), report_(report) {}

  // The patch for the job, when one is worth offering; nothing is left of
  // one that is not.
  std::optional<PatchOffer> Make(const PatchJob& job, const ListedFile& file, std::size_t number, std::size_t count) {
    const std::u16string patch_name = file.name + u"." + job.old_sha256.substr(0, kPatchNameDigits) + u".patch";
    const std::u16string patch_relative = u"\\" + std::u16string(maker_texts::kPatchFolderName) + file.relative;
    const std::u16string patch_path = source_folder_ + patch_relative + u"\\" + patch_name;
    PatchingProgress progress{number, count, Shown(file.relative.empty() ? file.name
                                                                          : file.relative.substr(1) + u"\\" + file.name),
                              0, file.size};
    if (!Report(progress)) RaisePatchFailure(PatchFailure::kCancelled, job, file, patch_path);
    CreateFoldersBelow(PatchFolder(source_folder_), file.relative);
    std::uint64_t shown_percent = 0;
    PatchMaking making{inputs_.patch_level, kPatchWindowLogCap, {}};
    if (file.size >= kProgressWithinFile) {
      making.progress = [&](std::uint64_t done) {
        const std::uint64_t percent = done * 100 / file.size;
        if (percent == shown_percent) return true;
        shown_percent = percent;
        progress.done = done;
        return Report(progress);
      };
    }
    if (const auto failure = MakePatch(job.old_path, file.path, patch_path, making)) {
      // Too large a pair for the updater's window: the file is fetched whole.
      if (*failure == PatchFailure::kWindowOverCap) return std::nullopt;
      RaisePatchFailure(*failure, job, file, patch_path);
    }
    const std::uint64_t size = FileSize(patch_path);
    if (!ClearlySmaller(size, file.size)) {
      RemoveFile(patch_path);
      return std::nullopt;
    }
    return PatchOffer{job.old_sha256, DecimalText(static_cast<long long>(size)), FileSHA256(patch_path),
                      EntryAddress(inputs_.url, patch_relative, patch_name)};
  }

 private:
  bool Report(const PatchingProgress& progress) const { return !report_ || report_(progress); }

  const std::u16string& source_folder_;
  const MakerInputs& inputs_;
  const PatchingReport& report_;
};

}  // namespace

MadePage MakePage(const std::u16string& source_folder, const MakerInputs& inputs, const PatchingReport& report) {
  std::optional<EcKeyPair> key;
  // Typed by the maintainer in the system's own form.
  if (!inputs.key_file.empty()) key = ReadKeyFile(CorePath(ToUtf8(inputs.key_file)));
  const std::vector<std::u16string> previous = PreviousFolders(inputs);
  if (!previous.empty()) {
    // Only a folder that is there: the listing raises for a missing one.
    if (FolderExists(source_folder)) EmptyPatchFolder(source_folder);
  }
  ListFolderFiles(source_folder);
  // The entries as the updater must read them back, and their files.
  std::vector<UpdateEntry> meant;
  std::vector<ListedFile> files;
  for (const FileListEntry& file : fileList) {
    const std::u16string relative = file.folder.substr(source_folder.size());
    if (relative.empty() && file.name == maker_texts::kPageName) continue;
    if (InPatchFolder(relative)) continue;
    CheckNameFitsThePage(file, relative);
    UpdateEntry entry = MakeEntry(inputs.url, relative, file.name, file.crc32);
    entry.url = EntryAddress(inputs.url, relative, file.name);
    CheckTheUpdaterTakesThePlace(source_folder, entry);
    files.push_back({file.folder + u"\\" + file.name, relative, file.name, file.size});
    if (key) entry.sha256 = FileSHA256(files.back().path);
    meant.push_back(std::move(entry));
  }
  MadePage made;
  if (!previous.empty()) {
    std::vector<std::u16string> digests;
    for (const UpdateEntry& entry : meant) digests.push_back(entry.sha256);
    const std::vector<PatchJob> jobs = PlanPatches(files, previous, digests);
    PatchMaker maker(source_folder, inputs, report);
    for (std::size_t n = 0; n < jobs.size(); ++n) {
      const PatchJob& job = jobs[n];
      if (auto offer = maker.Make(job, files[job.file], n + 1, jobs.size())) {
        meant[job.file].patches.push_back(std::move(*offer));
        // The updater checks a patched file against it, signed or not.
        meant[job.file].sha256 = digests[job.file];
        ++made.patchcount;
      }
    }
  }
  ManifestSource source = inputs.header;
  source.entries.clear();
  source.totalsize = 0;
  for (std::size_t i = 0; i < meant.size(); ++i) {
    UpdateEntry entry = meant[i];
    entry.path = PageValue(entry.path);
    entry.downname = PageValue(entry.downname);
    entry.name = PageValue(entry.name);
    source.entries.push_back(std::move(entry));
    source.totalsize += files[i].size;
  }
  if (key) source.sequence = SequenceNow();
  if (key && inputs.expires_days) source.expires = ExpiryAfter(*inputs.expires_days);
  made.page = WriteManifestPage(source);
  made.filecount = source.entries.size();
  made.totalsize = source.totalsize;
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
