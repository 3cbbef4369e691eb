#pragma once

#include "app/command_line.h"

namespace update {

// Runs the updater in the face the command line chose; returns the exit
// status.
[[nodiscard]] int RunUpdater(const CommandLine& options);

}  // namespace update
