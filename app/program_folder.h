#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"

namespace update {

// The folder the run works in, in the core's path form: the one named on the
// command line (made absolute), else the folder that holds the executable.
[[nodiscard]] std::u16string ProgramFolder(const CommandLine& options);

// Why the folder named on the command line cannot be the program folder (it
// does not exist, or is no folder); nothing when it can, or none was named.
[[nodiscard]] std::optional<std::string> ProgramFolderProblem(const CommandLine& options);

}  // namespace update
