#include "app/command_line.h"

namespace update {
namespace {

// Splits "--name=value" into its two parts.
std::pair<std::string, std::optional<std::string>> SplitOption(const std::string& arg) {
  const auto eq = arg.find('=');
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

CommandLineResult Wrong(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

std::string UsageText() {
  return "usage: update [--program-folder DIR] [--headless | --json] [--answer yes|no]\n"
         "       update --help | --version\n"
         "\n"
         "  --program-folder DIR  the application's folder (default: the folder of this program)\n"
         "  --headless            run in the terminal, without a window\n"
         "  --json                report every step as one JSON object per line on stdout\n"
         "  --answer yes|no       answer every yes/no question without asking\n"
         "  --help                show this text\n"
         "  --version             show the program's version\n"
         "\n"
         "exit status: 0 updated, 1 the update failed, 2 wrong command line, 3 nothing to update\n";
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto [name, inline_value] = SplitOption(args[i]);
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto flag = [&](bool& target) -> bool {
      if (inline_value) return false;
      target = true;
      return true;
    };
    if (name == "--program-folder") {
      options.program_folder = value();
      if (!options.program_folder || options.program_folder->empty()) {
        return Wrong("--program-folder needs a folder");
      }
    } else if (name == "--answer") {
      const auto answer = value();
      if (answer == "yes") {
        options.answer = true;
      } else if (answer == "no") {
        options.answer = false;
      } else {
        return Wrong("--answer takes yes or no");
      }
    } else if (name == "--headless" || name == "--json") {
      const Face face = name == "--json" ? Face::kJson : Face::kTerminal;
      if (inline_value) return Wrong(name + " takes no value");
      if (options.face != Face::kDefault && options.face != face) {
        return Wrong("--headless and --json cannot be used together");
      }
      options.face = face;
    } else if (name == "--help") {
      if (!flag(options.help)) return Wrong("--help takes no value");
    } else if (name == "--version") {
      if (!flag(options.version)) return Wrong("--version takes no value");
    } else if (name.rfind("-", 0) == 0) {
      return Wrong("unknown option " + name);
    } else {
      return Wrong("unexpected argument " + args[i]);
    }
  }
  return {options, {}};
}

}  // namespace update
