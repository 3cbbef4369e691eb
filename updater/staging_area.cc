#include "updater/staging_area.h"

#include "common/checksum.h"
#include "common/strings.h"
#include "manifest/entry_places.h"
#include "manifest/staging_layout.h"
#include "platform/files/file_system.h"
#include "platform/patterns/regexp.h"
#include "signing/file_sha256.h"
#include "updater/staging_repair.h"

namespace update {
namespace {

constexpr std::int32_t kBlockKb = 1024;

// An entry's place below the staging or program folder, "\a\b".
std::u16string PlaceOf(const UpdateEntry& entry) { return SingleBackslashes(entry.path + u"\\" + entry.name); }

// Downloads arrive in kPartialFolderName, mirroring the entries' places, and
// become staged files only when complete; install never collects that folder.

// Every file below the staging folder, as "\folder\name" relative to it:
// subfolders' files first, each folder by name. Links are not followed; the
// downloads folder, the validators of downloads, the install's journal and
// its backups are left out.
void CollectStagedFiles(const std::u16string& staging, const std::u16string& relative,
                        std::vector<std::u16string>& files) {
  const std::vector<FolderItem> items = ListFolder(staging + relative, Links::kDoNotFollow);
  for (const FolderItem& item : items) {
    if (!item.is_folder ||
        (relative.empty() && (item.name == kPartialFolderName || item.name == kValidatorFolderName ||
                              item.name == kBackupFolderName))) {
      continue;
    }
    CollectStagedFiles(staging, relative + u"\\" + item.name, files);
  }
  for (const FolderItem& item : items) {
    if (!item.is_folder && !(relative.empty() && item.name == kJournalName)) files.push_back(relative + u"\\" + item.name);
  }
}

// A staged copy of a listed file whose checksum is not the listed one is
// stale (the installed copy was found current, so the run never looked at
// it): it stays out. With `signed_list`, so does a file the list does not
// hold, and a listed one needs the listed SHA-256 as well. The files this
// run staged were verified as they arrived (`verified`, by place): not read
// again.
std::vector<StagedFile> SelectFilesToInstall(const std::u16string& staging, const std::vector<std::u16string>& staged,
                                             const std::vector<UpdateEntry>& entries, bool signed_list,
                                             const std::map<std::u16string, std::u16string>& verified) {
  std::map<std::u16string, const UpdateEntry*> listed;
  for (const UpdateEntry& entry : entries) listed[PlaceOf(entry)] = &entry;
  std::vector<StagedFile> files;
  for (const std::u16string& relative : staged) {
    if (const auto known = verified.find(relative); known != verified.end()) {
      files.push_back({relative, known->second});
      continue;
    }
    const std::u16string crc = FileCRC32(staging + relative, kBlockKb);
    const auto found = listed.find(relative);
    if (found == listed.end()) {
      if (!signed_list) files.push_back({relative, crc});
    } else if (found->second->crc32 == crc &&
               (!signed_list || FileSHA256(staging + relative) == found->second->sha256)) {
      files.push_back({relative, crc});
    }
  }
  return files;
}

}  // namespace

void StagingArea::PrepareFor(const std::vector<UpdateEntry>& entries) {
  std::u16string staging = Folder();
  places_.CheckStagingFolder();
  if (PathExists(staging)) {
    ClearFoldersWhereFilesBelong(staging, entries);
  } else {
    MakeFolders(staging);
  }
}

void StagingArea::MakeFolders(std::u16string& path) {
  path = ReplaceAll(path, u"\\\\", u"\\");
  if (path.empty() || path.back() != u'\\') path += u'\\';
  // The common case: every folder is there already.
  if (PathExists(path)) return;
  const std::size_t first = path.find(u'\\');
  std::u16string folder = path.substr(0, first + 1);
  // An object per call: the fetching threads make folders at once.
  RegExp parts;
  parts.IgnoreCase = true;
  parts.Global = true;
  parts.Pattern = u"\\\\([^\\\\]{1,})";
  for (const RegExpMatch& part : parts.Execute(path)) {
    folder += part.SubMatches[0] + u"\\";
    if (PathExists(folder)) continue;
    try {
      CreateFolder(folder);
    } catch (const std::exception&) {
      // Another fetch may have made it meanwhile.
      if (!PathExists(folder)) throw;
    }
  }
}

void StagingArea::MakeFoldersOnce(std::u16string& path) {
  {
    const std::lock_guard lock(made_folders_mutex_);
    if (const auto made = made_folders_.find(path); made != made_folders_.end()) {
      path = made->second;
      return;
    }
  }
  const std::u16string asked = path;
  MakeFolders(path);
  const std::lock_guard lock(made_folders_mutex_);
  made_folders_.emplace(asked, path);
}

void StagingArea::RecordStaged(const UpdateEntry& entry) { verified_[PlaceOf(entry)] = entry.crc32; }

void StagingArea::RecordCurrent(const UpdateEntry& entry) { verified_.erase(PlaceOf(entry)); }

std::vector<StagedFile> StagingArea::FilesToInstall(const std::vector<UpdateEntry>& entries, bool signed_list) {
  places_.FreshChecks();
  places_.CheckStagingFolder();
  const std::u16string& staging = Folder();
  std::vector<std::u16string> staged;
  CollectStagedFiles(staging, u"", staged);
  // Every place is checked before anything moves.
  for (const std::u16string& relative : staged) places_.CheckInstallPlace(places_.ProgramFolder() + relative);
  return SelectFilesToInstall(staging, staged, entries, signed_list, verified_);
}

void StagingArea::Clear() {
  const std::u16string& staging = Folder();
  if (!PathExists(staging)) return;
  places_.CheckStagingFolder();
  // The files directly in the folder go first, then the folder with the rest
  // (the downloads folder included). A folder with no file directly in it is
  // no failure: else a run that only staged files in subfolders could never
  // finish. Links are removed, never followed.
  for (const FolderItem& item : ListFolder(staging, Links::kDoNotFollow)) {
    if (!item.is_folder) RemoveFile(staging + u"\\" + item.name);
  }
  DeleteFolder(staging);
}

bool StagingArea::InterruptedInstallLeft() const {
  const std::u16string& staging = Folder();
  return !IsLink(staging) && PathExists(staging + u"\\" + std::u16string(kJournalName));
}

}  // namespace update
