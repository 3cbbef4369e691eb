#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/in_use_retry.h"
#include "updater/install_journal.h"

namespace update {

// A staged file to install: its place "\folder\name" below the staging
// folder and the program folder, and its CRC-32.
struct StagedFile {
  std::u16string relative;
  std::u16string crc32;
};

// The install as one transaction over the program folder: after it, and
// after a kill at any point of it followed by Recover at the next start, the
// program folder holds either every old file or every new one.
//
// Begin writes the journal; Apply moves each old file aside as a backup on
// its own file system and the new file into its place; Commit is the point
// of no return (the journal marked done), after which the backups go.
// RollBack puts the backups back and the new files back into the staging
// folder, where the next run finds them by their checksums.
class InstallTransaction {
 public:
  // `in_use` waits for files that another program holds while Apply moves
  // them.
  InstallTransaction(std::u16string program_folder, std::u16string staging_folder,
                     InUseRetry in_use = SystemInUseRetry());

  // Writes the journal of installing these files, after removing backups
  // that no journal owns (the backups folder holds this install's only).
  // Raises Error (a file whose target is a folder, a journal that cannot be
  // written, a stale backup that cannot go) with nothing moved.
  void Begin(const std::vector<StagedFile>& files);
  // Moves the files into place, each held file waited for as `in_use`
  // says. Raises Error at the first failure; then RollBack.
  void Apply();
  // Marks the install done, removes the backups, then the journal. Raises
  // Error when a backup cannot go; the journal then stays, and Recover
  // finishes at the next start.
  void Commit();
  // Undoes what Begin and Apply did, whatever part of it; removes the
  // journal last. Raises Error when something cannot be put back; the
  // journal then stays for Recover at the next start.
  void RollBack();

  enum class Recovery { kNothing, kFinished, kRestored };
  // At start: an install that was cut short left its journal. Finishes it
  // when the journal says it was done or every new file is in place with its
  // checksum, else restores the old files. `check_place` is told every place
  // ("\a\b" below the program folder) before anything is changed, and
  // raises Error to refuse one. Raises Error when the journal is damaged or
  // a step fails; the journal then stays.
  Recovery Recover(const std::function<void(const std::u16string& relative)>& check_place);

  [[nodiscard]] const InstallJournal& Journal() const { return journal_; }
  [[nodiscard]] std::u16string JournalPath() const;

 private:
  [[nodiscard]] std::u16string Target(const JournalFile& file) const;
  [[nodiscard]] std::u16string Staged(const JournalFile& file) const;
  [[nodiscard]] std::u16string BackupInStaging(const JournalFile& file) const;
  [[nodiscard]] std::u16string BackupBeside(const JournalFile& file) const;
  // Where the old file of `file` sits now, when it was moved aside.
  [[nodiscard]] std::optional<std::u16string> ExistingBackup(const JournalFile& file) const;
  [[nodiscard]] bool EveryNewFileInPlace() const;
  // Creates the missing folders of `folder` from `base` down.
  void MakeFoldersBelow(const std::u16string& base, const std::u16string& relative_folder);
  void RemoveBackupsAndJournal();
  void RemoveBackupsNoJournalOwns() const;

  std::u16string program_folder_;
  std::u16string staging_folder_;
  InstallJournal journal_;
  InUseRetry in_use_;
};

}  // namespace update
