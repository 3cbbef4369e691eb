#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string>

#include "updater/connections.h"

namespace update {
namespace {

constexpr std::array<const char*, 8> kMakeTextOptions = {"version", "title", "infor", "msg",
                                                         "patchurl", "auto", "url",   "sign"};

// Splits "--name=value" into its two parts.
std::pair<std::string, std::optional<std::string>> SplitOption(const std::string& arg) {
  const auto eq = arg.find('=');
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

CommandLineResult Wrong(std::string why) { return {std::nullopt, std::move(why)}; }

bool IsMakeTextOption(const std::string& name) {
  return std::any_of(kMakeTextOptions.begin(), kMakeTextOptions.end(),
                     [&](const char* option) { return name == std::string("--") + option; });
}

// A whole number of connections within the limits; nothing otherwise.
std::optional<int> ConnectionCount(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 2) return std::nullopt;
  int count = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count < 1 || count > kMaxConnections) return std::nullopt;
  return count;
}

}  // namespace

std::string HintText() { return "Try 'update --help'.\n"; }

std::string UsageText() {
  return "usage: update [--program-folder DIR] [--headless | --json] [--answer yes|no]\n"
         "              [--connections N]\n"
         "       update --maker [--program-folder DIR]\n"
         "       update --make --url BASE [--program-folder DIR] [--json] [--version V]\n"
         "              [--title T] [--infor I] [--msg M] [--patchurl P] [--auto A]\n"
         "              [--redirect-script] [--sign KEYFILE]\n"
         "       update --keygen --key KEYFILE\n"
         "       update -h | --help | --version\n"
         "\n"
         "  --program-folder DIR  the application's folder, which must exist (default: the\n"
         "                        folder of this program); one run at a time per folder\n"
         "  --headless            run in the terminal, without a window (the default\n"
         "                        when no display can be opened)\n"
         "  --json                report every step as one JSON object per line on stdout\n"
         "  --answer yes|no       answer every yes/no question without asking\n"
         "  --connections N       download up to N files at once, 1 to " +
         std::to_string(kMaxConnections) + " (default " + std::to_string(kDefaultConnections) + ");\n"
         "                        1 fetches one file after the other\n"
         "  --maker               open the manifest maker window\n"
         "  --make                write the manifest page upinfor.html for the files in\n"
         "                        DIR/放要更新的文件, each addressed below BASE\n"
         "  --url BASE            the address the files are published under (required\n"
         "                        with --make)\n"
         "  --redirect-script     the page also sends a browser to the patch address\n"
         "  --sign KEYFILE        sign the page with this private key (see --keygen)\n"
         "  --keygen              make a new signing key: the private key goes to a new\n"
         "                        file KEYFILE, readable by you alone; the public key\n"
         "                        is printed, the line to ship as update.pub\n"
         "  --key KEYFILE         the private key file of --keygen\n"
         "  -h, --help            show this text\n"
         "  --version             show the program's version\n"
         "\n"
         "exit status: 0 updated (or page written), 1 failed, 2 wrong command line,\n"
         "             3 nothing to update\n";
}

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine options;
  if (std::find(args.begin(), args.end(), "--make") != args.end()) options.mode = Mode::kMake;
  const bool make = options.mode == Mode::kMake;
  if (std::find(args.begin(), args.end(), "--keygen") != args.end()) {
    if (make) return Wrong("--keygen and --make cannot be used together");
    options.mode = Mode::kKeygen;
  }
  const bool keygen = options.mode == Mode::kKeygen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Plain variables, not a structured binding: the lambdas below capture
    // them, which C++20 compilers before clang 16 refuse for bindings.
    auto split = SplitOption(args[i]);
    const std::string name = std::move(split.first);
    const std::optional<std::string> inline_value = std::move(split.second);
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
    if (name == "--make") {
      if (inline_value) return Wrong("--make takes no value");
    } else if (name == "--keygen") {
      if (inline_value) return Wrong("--keygen takes no value");
    } else if (name == "--key") {
      if (!keygen) return Wrong("--key goes with --keygen");
      options.key_file = value();
      if (!options.key_file || options.key_file->empty()) return Wrong("--key needs a file");
    } else if (keygen && name != "--help" && name != "-h") {
      return Wrong(name + " has no meaning with --keygen");
    } else if (name == "--maker") {
      if (make) return Wrong("--maker and --make cannot be used together");
      if (inline_value) return Wrong("--maker takes no value");
      options.mode = Mode::kMaker;
    } else if (make && IsMakeTextOption(name)) {
      const auto text = value();
      if (!text) return Wrong(name + " needs a text");
      options.make_texts[name.substr(2)] = *text;
    } else if (name == "--redirect-script") {
      if (!make) return Wrong("--redirect-script goes with --make");
      if (!flag(options.redirect_script)) return Wrong("--redirect-script takes no value");
    } else if (IsMakeTextOption(name) && name != "--version") {
      return Wrong(name + " goes with --make");
    } else if (name == "--program-folder") {
      options.program_folder = value();
      if (!options.program_folder || options.program_folder->empty()) {
        return Wrong("--program-folder needs a folder");
      }
    } else if (name == "--answer") {
      if (make) return Wrong("--answer has no meaning with --make");
      const auto answer = value();
      if (answer == "yes") {
        options.answer = true;
      } else if (answer == "no") {
        options.answer = false;
      } else {
        return Wrong("--answer takes yes or no");
      }
    } else if (name == "--connections") {
      const std::optional<int> count = ConnectionCount(value());
      if (!count) return Wrong("--connections takes a number from 1 to " + std::to_string(kMaxConnections));
      options.connections = *count;
    } else if (name == "--headless" || name == "--json") {
      const Face face = name == "--json" ? Face::kJson : Face::kTerminal;
      if (inline_value) return Wrong(name + " takes no value");
      if (options.face != Face::kDefault && options.face != face) {
        return Wrong("--headless and --json cannot be used together");
      }
      options.face = face;
    } else if (name == "--help" || name == "-h") {
      if (!flag(options.help)) return Wrong("--help takes no value");
    } else if (name == "--version") {
      if (!flag(options.version)) return Wrong("--version takes no value");
    } else if (name.rfind("-", 0) == 0) {
      return Wrong("unknown option " + name);
    } else {
      return Wrong("unexpected argument " + args[i]);
    }
  }
  if (keygen && !options.help && !options.key_file) return Wrong("--keygen needs --key KEYFILE");
  if (options.connections && options.mode != Mode::kUpdate) return Wrong("--connections goes with an update run");
  if (options.mode == Mode::kMaker && options.face != Face::kDefault) {
    return Wrong("--maker opens a window: --headless and --json do not apply");
  }
  // Without it the page would be published under the window's loopback
  // default.
  if (make && !options.help) {
    const auto url = options.make_texts.find("url");
    if (url == options.make_texts.end() || url->second.empty()) return Wrong("--make needs --url BASE");
  }
  return {options, {}};
}

}  // namespace update
