#pragma once

#include <optional>
#include <string>
#include <vector>

namespace update {

enum class Face { kDefault, kTerminal, kJson };

struct CommandLine {
  std::optional<std::string> program_folder;  // as given, native form
  Face face = Face::kDefault;
  std::optional<bool> answer;  // --answer yes|no
  bool help = false;
  bool version = false;
};

struct CommandLineResult {
  std::optional<CommandLine> options;  // nothing when the line is wrong
  std::string error;                   // why, for the user
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after "=".
[[nodiscard]] CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] std::string UsageText();

}  // namespace update
