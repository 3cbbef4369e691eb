// The command line: any arguments give options or one reason, and options
// written back as arguments (either form of value) read the same again.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_support.h"
#include "updater/connections.h"

namespace update {
namespace {

bool Same(const CommandLine& a, const CommandLine& b) {
  return a.mode == b.mode && a.program_folder == b.program_folder && a.face == b.face && a.answer == b.answer &&
         a.make_texts == b.make_texts && a.redirect_script == b.redirect_script && a.help == b.help &&
         a.version == b.version && a.key_file == b.key_file && a.connections == b.connections;
}

// An option with its value, after "=" or as the next argument. A value
// "--make" goes after "=": as an argument of its own it makes --version a
// text.
void AddValued(std::vector<std::string>& args, const std::string& name, const std::string& value, bool inline_form) {
  if (inline_form || value == "--make") {
    args.push_back(name + "=" + value);
  } else {
    args.push_back(name);
    args.push_back(value);
  }
}

std::vector<std::string> Written(const CommandLine& options, std::uint8_t forms) {
  std::vector<std::string> args;
  auto inline_form = [&]() {
    const bool form = forms & 1;
    forms = static_cast<std::uint8_t>(forms >> 1 | forms << 7);
    return form;
  };
  if (options.mode == Mode::kMake) args.push_back("--make");
  if (options.mode == Mode::kMaker) args.push_back("--maker");
  if (options.mode == Mode::kKeygen) args.push_back("--keygen");
  if (options.key_file) AddValued(args, "--key", *options.key_file, inline_form());
  for (const auto& [name, value] : options.make_texts) AddValued(args, "--" + name, value, inline_form());
  if (options.program_folder) AddValued(args, "--program-folder", *options.program_folder, inline_form());
  if (options.answer) AddValued(args, "--answer", *options.answer ? "yes" : "no", inline_form());
  if (options.connections) AddValued(args, "--connections", std::to_string(*options.connections), inline_form());
  if (options.face == Face::kTerminal) args.push_back("--headless");
  if (options.face == Face::kJson) args.push_back("--json");
  if (options.redirect_script) args.push_back("--redirect-script");
  if (options.help) args.push_back("-h");
  if (options.version) args.push_back("--version");
  return args;
}

}  // namespace
}  // namespace update

// Input: a byte of value forms, then the arguments, separated by NUL bytes
// (no argument holds one).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  if (size == 0) return 0;
  const std::uint8_t forms = data[0];
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 1) args.push_back(arg);

  const CommandLineResult result = ParseCommandLine(args);
  FUZZ_CHECK(result.options.has_value() == result.error.empty());
  if (!result.options) return 0;
  const CommandLine& options = *result.options;
  if (options.mode == Mode::kMake) {
    // A page is made only for a base address.
    FUZZ_CHECK(options.help || !options.make_texts.at("url").empty());
    FUZZ_CHECK(!options.answer.has_value());
  } else {
    FUZZ_CHECK(options.make_texts.empty() && !options.redirect_script);
  }
  if (options.mode == Mode::kMaker) FUZZ_CHECK(options.face == Face::kDefault);
  // A key is written only to a file named.
  if (options.mode == Mode::kKeygen) FUZZ_CHECK(options.help || (options.key_file && !options.key_file->empty()));
  if (options.key_file) FUZZ_CHECK(options.mode == Mode::kKeygen);
  if (options.program_folder) FUZZ_CHECK(!options.program_folder->empty());
  if (options.connections) {
    FUZZ_CHECK(*options.connections >= 1 && *options.connections <= kMaxConnections && options.mode == Mode::kUpdate);
  }

  const CommandLineResult again = ParseCommandLine(Written(options, forms));
  FUZZ_CHECK(again.options.has_value());
  FUZZ_CHECK(Same(*again.options, options));
  return 0;
}
