#pragma once

#include <string>

#include "app/command_line.h"

namespace update {

// The folder the run works in, in the core's path form: the one named on the
// command line (made absolute), else the folder that holds the executable.
[[nodiscard]] std::u16string ProgramFolder(const CommandLine& options);

}  // namespace update
