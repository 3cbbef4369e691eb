#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// The run's own places, the program folder and its staging folder, and the
// checks that keep every write of the run inside them. Safe to use from
// several threads: the fetches of entries ahead of the current one check
// their places with it too.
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

 private:
  // The real paths of the two folders, resolved once each: they are ours
  // for the whole run (a staging folder swapped for a link is refused by
  // CheckStagingFolder whatever was resolved before).
  [[nodiscard]] std::optional<std::u16string> RealProgramFolder() const;
  [[nodiscard]] std::optional<std::u16string> RealStagingFolder() const;

  std::u16string program_folder_;
  std::u16string staging_;
  mutable std::mutex mutex_;
  mutable std::optional<std::u16string> real_program_folder_;
  mutable std::optional<std::u16string> real_staging_;
};

}  // namespace update
