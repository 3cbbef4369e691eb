#include "updater/install_transaction.h"

#include <array>
#include <cstdint>
#include <set>

#include "common/checksum.h"
#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/crypto/system_random.h"
#include "platform/text/utf.h"

namespace update {
namespace {

std::u16string NewMark() {
  std::array<std::uint8_t, 8> bytes{};
  if (!FillRandomBytes(bytes)) throw Error(u"无法取得随机数");
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string mark;
  for (const std::uint8_t b : bytes) {
    mark += kHex[b >> 4];
    mark += kHex[b & 0xF];
  }
  return mark;
}

std::u16string ParentOf(const std::u16string& relative) { return relative.substr(0, relative.find_last_of(u'\\')); }

std::u16string Shown(std::u16string_view path) { return FromUtf8(NativePath(path)); }

}  // namespace

InstallTransaction::InstallTransaction(std::u16string program_folder, std::u16string staging_folder,
                                       InUseRetry in_use)
    : program_folder_(std::move(program_folder)),
      staging_folder_(std::move(staging_folder)),
      in_use_(std::move(in_use)) {}

std::u16string InstallTransaction::JournalPath() const {
  return staging_folder_ + u"\\" + std::u16string(kJournalName);
}

std::u16string InstallTransaction::Target(const JournalFile& file) const { return program_folder_ + file.relative; }
std::u16string InstallTransaction::Staged(const JournalFile& file) const { return staging_folder_ + file.relative; }

std::u16string InstallTransaction::BackupInStaging(const JournalFile& file) const {
  return staging_folder_ + u"\\" + std::u16string(kBackupFolderName) + file.relative;
}

std::u16string InstallTransaction::BackupBeside(const JournalFile& file) const {
  return Target(file) + u".bak~" + journal_.mark;
}

std::optional<std::u16string> InstallTransaction::ExistingBackup(const JournalFile& file) const {
  if (!file.replaces) return std::nullopt;
  for (std::u16string backup : {BackupInStaging(file), BackupBeside(file)}) {
    if (PathExists(backup)) return backup;
  }
  return std::nullopt;
}

void InstallTransaction::RemoveBackupsNoJournalOwns() const {
  const std::u16string backups = staging_folder_ + u"\\" + std::u16string(kBackupFolderName);
  if (!PathExists(backups)) return;
  // A link goes as a name; nothing it leads to is touched.
  if (FolderExists(backups) && !IsLink(backups)) {
    DeleteFolder(backups);
  } else {
    RemoveFile(backups);
  }
}

void InstallTransaction::Begin(const std::vector<StagedFile>& files) {
  // Left by an install that no journal speaks for any more: a rollback of
  // this one would put them over the user's files.
  RemoveBackupsNoJournalOwns();
  journal_ = InstallJournal{};
  journal_.mark = NewMark();
  std::set<std::u16string> planned_folders;
  for (const StagedFile& staged : files) {
    JournalFile file{staged.relative, staged.crc32, false};
    const std::u16string target = Target(file);
    // A rename would carry a whole folder away as the "old file".
    if (FolderExists(target) && !IsLink(target)) {
      throw Error(DescribeFailure(FailureKind::kIsAFolder) + u": " + Shown(target), FailureKind::kIsAFolder);
    }
    file.replaces = PathExists(target);
    // The folders on the way that are missing, parents first.
    const std::u16string parent = ParentOf(file.relative);
    for (std::size_t end = 0; end < parent.size();) {
      end = parent.find(u'\\', end + 1);
      if (end == std::u16string::npos) end = parent.size();
      const std::u16string folder = parent.substr(0, end);
      if (!planned_folders.contains(folder) && !PathExists(program_folder_ + folder)) {
        planned_folders.insert(folder);
        journal_.created_folders.push_back(folder);
      }
    }
    journal_.files.push_back(std::move(file));
  }
  journal_.ready = true;
  WriteJournal(JournalPath(), journal_);
}

void InstallTransaction::MakeFoldersBelow(const std::u16string& base, const std::u16string& relative_folder) {
  for (std::size_t end = 0; end < relative_folder.size();) {
    end = relative_folder.find(u'\\', end + 1);
    if (end == std::u16string::npos) end = relative_folder.size();
    const std::u16string folder = base + relative_folder.substr(0, end);
    if (!PathExists(folder)) CreateFolder(folder);
  }
}

void InstallTransaction::Apply() {
  for (const std::u16string& folder : journal_.created_folders) {
    if (!PathExists(program_folder_ + folder)) CreateFolder(program_folder_ + folder);
  }
  const std::u16string backups = staging_folder_ + u"\\" + std::u16string(kBackupFolderName);
  std::set<std::u16string> made;
  std::set<std::u16string> target_folders;
  for (const JournalFile& file : journal_.files) {
    const std::u16string target = Target(file);
    if (file.replaces) {
      HandOnPermissions(target, Staged(file));
      const std::u16string parent = ParentOf(file.relative);
      if (made.insert(parent).second) {
        if (!PathExists(backups)) CreateFolder(backups);
        MakeFoldersBelow(backups, parent);
      }
      // A rename keeps the old file whole whatever happens next; where the
      // backups folder lies on another file system, the backup stays beside.
      in_use_.Run(target, [&] {
        if (!RenameOnSameFileSystem(target, BackupInStaging(file))) RenameFile(target, BackupBeside(file));
      });
    }
    // A scanner may hold the new file briefly, the user's program the old.
    in_use_.Run(target, [&] { MoveFileOver(Staged(file), target); }, Staged(file));
    target_folders.insert(program_folder_ + ParentOf(file.relative));
  }
  // The new names last before the journal says they are there.
  for (const std::u16string& folder : target_folders) SyncFolder(folder);
}

void InstallTransaction::Commit() {
  if (!journal_.done) {
    try {
      MarkJournalDone(JournalPath());
      journal_.done = true;
    } catch (const std::exception&) {
      // Every new file is in place with its checksum: a later start that
      // finds the journal without its mark sees so and finishes too.
    }
  }
  RemoveBackupsAndJournal();
}

void InstallTransaction::RemoveBackupsAndJournal() {
  for (const JournalFile& file : journal_.files) {
    // A backup of a running program cannot go on Windows: it is moved aside
    // beside the program, where a later start removes it.
    if (const auto backup = ExistingBackup(file)) RemoveFileOrMoveAside(*backup, Target(file));
  }
  RemoveFile(JournalPath());
}

void InstallTransaction::RollBack() {
  for (auto file = journal_.files.rbegin(); file != journal_.files.rend(); ++file) {
    const std::u16string target = Target(*file);
    const std::optional<std::u16string> backup = ExistingBackup(*file);
    // What stands at the target is new (whole, or a fragment of a copy)
    // for a file that had no old one, or whose old one is in its backup.
    if (PathExists(target) && (!file->replaces || backup)) {
      if (PathExists(Staged(*file))) {
        RemoveFile(target);
      } else {
        MakeFoldersBelow(staging_folder_, ParentOf(file->relative));
        MoveFileOver(target, Staged(*file));
      }
    }
    if (backup) RenameFile(*backup, target);
  }
  for (auto folder = journal_.created_folders.rbegin(); folder != journal_.created_folders.rend(); ++folder) {
    const std::u16string path = program_folder_ + *folder;
    if (FolderExists(path) && !IsLink(path) && ListFolder(path, Links::kDoNotFollow).empty()) RemoveFolder(path);
  }
  if (PathExists(JournalPath())) RemoveFile(JournalPath());
}

bool InstallTransaction::EveryNewFileInPlace() const {
  for (const JournalFile& file : journal_.files) {
    if (FileCRC32(Target(file), 1024) != file.crc32) return false;
  }
  return true;
}

InstallTransaction::Recovery InstallTransaction::Recover(
    const std::function<void(const std::u16string& relative)>& check_place) {
  std::optional<InstallJournal> journal = ReadJournal(JournalPath());
  if (!journal) return Recovery::kNothing;
  journal_ = std::move(*journal);
  // Cut short while it was written: nothing had moved yet.
  if (!journal_.ready) {
    RemoveFile(JournalPath());
    return Recovery::kNothing;
  }
  // A folder's own place: what holds "<folder>\." is the folder.
  for (const std::u16string& folder : journal_.created_folders) check_place(folder + u"\\.");
  for (const JournalFile& file : journal_.files) check_place(file.relative);
  if (journal_.done || EveryNewFileInPlace()) {
    Commit();
    return Recovery::kFinished;
  }
  RollBack();
  return Recovery::kRestored;
}

}  // namespace update
