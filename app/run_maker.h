#pragma once

#include "app/command_line.h"

namespace update {

// `update --make`: the maker's make without a window. Returns the exit
// status: 0 when the page was written.
[[nodiscard]] int RunMake(const CommandLine& options);

// `update --maker`: the maker window. Needs a display.
[[nodiscard]] int RunMaker(const CommandLine& options);

}  // namespace update
