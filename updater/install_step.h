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

// The system's waiting for held files, each wait said on stderr so that
// whoever watches the run knows why it pauses.
[[nodiscard]] InUseRetry ReportedInUseRetry();

// Installs the staged files in one transaction: a file another program
// holds is waited for as `in_use` says; a failure puts every old file back
// and every new one back into the staging folder; a kill is made whole at
// the next start. Nothing when they are in place; else why not.
[[nodiscard]] std::optional<std::u16string> InstallStagedFiles(const RunPlaces& places,
                                                               const std::vector<StagedFile>& files,
                                                               InUseRetry in_use = ReportedInUseRetry());

}  // namespace update
