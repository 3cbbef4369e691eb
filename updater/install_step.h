#pragma once

#include <optional>
#include <string>
#include <vector>

#include "updater/install_transaction.h"
#include "updater/run_places.h"

namespace update {

// Finishes or undoes the install a kill cut short (its journal lies in the
// staging folder), every place checked first. Nothing when that worked;
// else why not, with where the user's files are and how to end the state
// by hand: else every later start ends here again.
[[nodiscard]] std::optional<std::u16string> RecoverInterruptedInstall(const RunPlaces& places);

// Installs the staged files in one transaction: a failure puts every old
// file back and every new one back into the staging folder; a kill is made
// whole at the next start. Nothing when they are in place; else why not.
[[nodiscard]] std::optional<std::u16string> InstallStagedFiles(const RunPlaces& places,
                                                               const std::vector<StagedFile>& files);

}  // namespace update
