#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace update {

enum class Face { kDefault, kTerminal, kJson };
enum class Mode { kUpdate, kMaker, kMake, kKeygen };

// The texts `update --make` puts in the maker's boxes, by option name
// ("version", "title", "infor", "msg", "patchurl", "auto", "url", and
// "sign", the key file).
using MakeTexts = std::map<std::string, std::string>;

struct CommandLine {
  Mode mode = Mode::kUpdate;
  std::optional<std::string> program_folder;  // as given, native form
  Face face = Face::kDefault;
  std::optional<bool> answer;  // --answer yes|no
  std::optional<int> connections;  // --connections N; nothing: the run's default
  std::optional<std::int64_t> wait_pid;     // --wait-pid PID
  std::optional<int> wait_seconds;          // --wait-seconds N, with --wait-pid
  std::optional<std::string> then_run;      // --then-run FILE, as given
  std::vector<std::string> then_run_args;   // what follows "--", with --then-run
  std::optional<std::string> proxy;         // --proxy URL
  bool no_proxy = false;                    // --no-proxy
  bool no_elevate = false;                  // --no-elevate
  // --elevated-run: this run was started elevated by another; it never asks
  // for elevation again. Not shown in the usage text.
  bool elevated_run = false;
  // --event-pipe NAME, with --elevated-run: where its standard output goes
  // (the run that started it relays it). Not shown in the usage text.
  std::optional<std::string> event_pipe;
  std::vector<std::string> arguments;  // the whole line, as given
  MakeTexts make_texts;
  bool redirect_script = false;
  std::optional<int> expires_days;      // --expires DAYS, with --make --sign
  std::vector<std::string> previous;    // each --previous DIR, with --make, as given
  std::optional<int> patch_level;       // --patch-level N, with --make
  std::optional<std::string> key_file;  // --key, with --keygen
  bool help = false;
  bool version = false;
};

struct CommandLineResult {
  std::optional<CommandLine> options;  // nothing when the line is wrong
  std::string error;                   // why, for the user
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after "=". The arguments after the first "--" are
// --then-run's, passed on as they are. With --make, --version takes the page's
// version text; without, it asks for the program's version.
[[nodiscard]] CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] std::string UsageText();
// The line shown after a wrong command line's reason.
[[nodiscard]] std::string HintText();

}  // namespace update
