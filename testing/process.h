#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace update::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
  long peak_rss_kib = 0;  // the child's peak resident memory
};

// Runs a program (argv[0] is its path; no PATH search, no shell) with these
// arguments and collects its output.
// - `unprivileged`: a root caller's child drops to the unprivileged user first
//   (see unprivileged.h).
// - `env`: changes to the caller's environment for the child, in order; an
//   empty value removes the variable.
// - `stdin_text`: what the child reads on stdin, then end of file; without it
//   stdin is /dev/null.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv, bool unprivileged = false,
                                       const std::vector<std::pair<std::string, std::string>>& env = {},
                                       const std::optional<std::string>& stdin_text = std::nullopt);

}  // namespace update::testing
