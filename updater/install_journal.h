#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The journal of an install, in the staging folder (kJournalName): what the
// install is about to do, written whole and synced before the first file
// moves, so that a later start can finish or undo an install that a kill or
// a power loss cut short.

struct JournalFile {
  // "\folder\name": the same place below the program folder (the target)
  // and below the staging folder (the new file).
  std::u16string relative;
  // The CRC-32 of the new file, as the staging folder held it.
  std::u16string crc32;
  // An old file stands at the target: it is kept as a backup, in the
  // backups folder or, where that lies on another file system, beside the
  // target as "<name>.bak~<mark>", until every new file is in place.
  bool replaces = false;
};

struct InstallJournal {
  std::u16string mark;                          // 16 hex digits, new for each install
  std::vector<std::u16string> created_folders;  // below the program folder, parents first
  std::vector<JournalFile> files;
  bool ready = false;  // written whole: files may have moved since
  bool done = false;   // every new file was in place: the install is committed
};

// The text of a journal (UTF-8 lines); places are percent-escaped so that
// any name fits on its line.
[[nodiscard]] std::string JournalText(const InstallJournal& journal);
// Reads a journal's text. A text without its closing "ready" line is a
// journal whose writing was cut short: nothing moved, `ready` stays false.
// Raises Error when a ready journal cannot be taken at its word: a line it
// does not know, a place that is no plain relative path (a ".." part, a
// drive, a ":"), a checksum or mark that is no hex.
[[nodiscard]] InstallJournal ParseJournal(std::string_view text);

// Creates the journal, writes it whole and returns when it and its name are
// on the disk. Raises Error; a journal written in part is then removed.
void WriteJournal(std::u16string_view path, const InstallJournal& journal);
// Appends the mark that every new file is in place and syncs it.
void MarkJournalDone(std::u16string_view path);
// The journal at `path`; nothing when there is none.
[[nodiscard]] std::optional<InstallJournal> ReadJournal(std::u16string_view path);

}  // namespace update
