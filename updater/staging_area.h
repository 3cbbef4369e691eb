#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "manifest/update_entry.h"
#include "updater/install_transaction.h"
#include "updater/run_places.h"

namespace update {

// The run's staging folder: made or cleared for a page's entries, its
// folders made once per path, the files this run verified there, and what
// an install takes from it.
class StagingArea {
 public:
  explicit StagingArea(RunPlaces& places) : places_(places) {}
  StagingArea(const StagingArea&) = delete;
  StagingArea& operator=(const StagingArea&) = delete;

  [[nodiscard]] const std::u16string& Folder() const { return places_.StagingFolder(); }

  // Ready for the page's entries: made when missing, else cleared of
  // folders that stand where one of them belongs. Raises Error.
  void PrepareFor(const std::vector<UpdateEntry>& entries);

  // Creates every missing folder along `path`, and replaces the caller's
  // text by its normalised form (doubled backslashes made single, a
  // trailing backslash). Raises Error when a folder cannot be created.
  static void MakeFolders(std::u16string& path);
  // MakeFolders once per path and run: the fetches of thousands of entries
  // share a few folders. Safe from several threads.
  void MakeFoldersOnce(std::u16string& path);

  // What the entry's tick found: its file staged and verified by this run,
  // or the installed copy current (then anything an earlier entry staged at
  // its place is not its file).
  void RecordStaged(const UpdateEntry& entry);
  void RecordCurrent(const UpdateEntry& entry);

  // The staged files to install, each with its checksum, every place looked
  // at afresh. With `signed_list` only the list's files with their SHA-256.
  // Raises Error when a place would be reached through a link.
  [[nodiscard]] std::vector<StagedFile> FilesToInstall(const std::vector<UpdateEntry>& entries, bool signed_list);

  // Removes the staging folder with everything in it, when it exists.
  // Raises Error when it cannot be removed.
  void Clear();

  // A journal of an install cut short lies in the staging folder.
  [[nodiscard]] bool InterruptedInstallLeft() const;

 private:
  RunPlaces& places_;
  // The files this run downloaded, verified and staged, by place, with
  // their CRC-32.
  std::map<std::u16string, std::u16string> verified_;
  std::mutex made_folders_mutex_;
  std::map<std::u16string, std::u16string> made_folders_;  // asked for, made
};

}  // namespace update
