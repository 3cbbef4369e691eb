#pragma once

#include <string>
#include <vector>

namespace update::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs a program with these arguments, stdin closed, and collects its output.
// With `unprivileged`, a root caller's child drops to the unprivileged user
// first (see unprivileged.h).
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv,
                                       bool unprivileged = false);

}  // namespace update::testing
