#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace update {

// The run's own places, the program folder and its staging folder, and the
// checks that keep every write of the run inside them. Safe to use from
// several threads: the fetches of entries ahead of the current one check
// their places with it too.
//
// A folder found to be no link, and a folder's real path, are kept for the
// run: thousands of entries share a few folders. Whoever could swap one for
// a link meanwhile can write in the program folder anyway; the install
// checks every place again before it moves anything (see FreshChecks).
class RunPlaces {
 public:
  explicit RunPlaces(std::u16string program_folder);

  [[nodiscard]] const std::u16string& ProgramFolder() const { return program_folder_; }
  [[nodiscard]] const std::u16string& StagingFolder() const { return staging_; }

  // Each raises Error when a place would be reached through a link that
  // leads elsewhere: a staging folder that is a link; a link on the way to a
  // place in the staging folder (given as "\a\b" below it); an installed
  // place whose real folder is not inside the program folder, or is inside
  // the staging folder.
  void CheckStagingFolder() const;
  void CheckStagedPlace(std::u16string_view relative) const;
  void CheckInstallPlace(const std::u16string& installed) const;

  // Forgets what the checks kept, so that the next ones look again.
  void FreshChecks();

 private:
  // The real paths of the two folders, resolved once each: they are ours
  // for the whole run (a staging folder swapped for a link is refused by
  // CheckStagingFolder whatever was resolved before).
  [[nodiscard]] std::optional<std::u16string> RealProgramFolder() const;
  [[nodiscard]] std::optional<std::u16string> RealStagingFolder() const;
  [[nodiscard]] std::optional<std::u16string> RealFolder(std::u16string_view folder) const;
  // Raises Error when the staged place `place` (a folder on the way, or the
  // last part) is a link; false when nothing is there.
  bool CheckNoLink(const std::u16string& place, bool folder) const;

  std::u16string program_folder_;
  std::u16string staging_;
  mutable std::mutex mutex_;
  mutable std::optional<std::u16string> real_program_folder_;
  mutable std::optional<std::u16string> real_staging_;
  mutable std::map<std::u16string, std::u16string, std::less<>> real_folders_;
  mutable std::set<std::u16string, std::less<>> folders_no_link_;
};

}  // namespace update
