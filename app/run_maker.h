#pragma once

#include "app/command_line.h"

namespace update {

// `update --make`: the maker's make without a window. Returns the exit
// status: 0 when the page was written.
[[nodiscard]] int RunMake(const CommandLine& options);

// `update --maker`: the maker window. Needs a display.
[[nodiscard]] int RunMaker(const CommandLine& options);

// `update --keygen --key FILE`: a new signing key; its public key line on
// stdout, and nothing else there. Exit status 1, with the reason on
// stderr, when the key file cannot be written (one that exists never is).
[[nodiscard]] int RunKeygen(const CommandLine& options);

}  // namespace update
