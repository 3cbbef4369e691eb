#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "maker/make.h"
#include "maker/maker_texts.h"
#include "manifest/page_expiry.h"
#include "platform/processes/elevation.h"
#include "platform/text/utf.h"
#include "updater/connections.h"

namespace update {
namespace {

// A wrong line with its reason in our words, thrown by our checks from inside
// CLI11's parse (CLI11 lets through what is not its own error).
struct Refusal {
  std::string reason;
};

// Ends every "--name=value" argument. CLI11 reads "--name=" as a value still
// to come and takes the next argument; marked, the value after "=" is the
// value, empty or not. No argument can hold a NUL.
constexpr char kAfterEquals = '\0';

// The maker's box texts; the key for each is the name without "--".
constexpr std::array<const char*, 8> kMakeTextOptions = {"--version",  "--title", "--infor", "--msg",
                                                         "--patchurl", "--auto",  "--url",   "--sign"};

CommandLineResult Wrong(std::string why) { return {std::nullopt, std::move(why)}; }

// A whole number within the limits, in no more digits than the largest has
// ("007" is refused).
std::optional<int> ConnectionCount(const std::string& text) {
  if (text.empty() || text.size() > std::to_string(kMaxConnections).size()) return std::nullopt;
  int count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
  }
  if (count < 1 || count > kMaxConnections) return std::nullopt;
  return count;
}

// A flag refuses a value rather than reading it as true or false; every
// value after "=" arrives marked, so only a bare flag reads "true".
CLI::Option* AddFlag(CLI::App& app, const std::string& name) {
  return app.add_flag(name)->check([name](const std::string& value) {
    if (value != "true") throw Refusal{name + " takes no value"};
    return std::string();
  });
}

// An option with a value. `what` ends the reason when the value is missing
// or not `valid`; it is kept as the option's description for the first case.
CLI::Option* AddValued(CLI::App& app, const std::string& name, const std::string& what,
                       std::function<void(const std::string&)> store,
                       std::function<bool(const std::string&)> valid = [](const std::string&) { return true; }) {
  return app.add_option_function<std::string>(name, std::move(store), what)
      ->transform([](std::string value) {
        if (!value.empty() && value.back() == kAfterEquals) value.pop_back();
        return value;
      })
      ->check([name, what, valid](const std::string& value) {
        if (!valid(value)) throw Refusal{name + " " + what};
        return std::string();
      });
}

bool NotEmpty(const std::string& value) { return !value.empty(); }

// AddValued for an option that may be given again, each time with one
// non-empty value: every value counts, in the line's order.
CLI::Option* AddRepeated(CLI::App& app, const std::string& name, const std::string& what,
                         std::function<void(const std::vector<std::string>&)> store) {
  return app.add_option_function<std::vector<std::string>>(name, std::move(store), what)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->transform([](std::string value) {
        if (!value.empty() && value.back() == kAfterEquals) value.pop_back();
        return value;
      })
      ->check([name, what](const std::string& value) {
        if (value.empty()) throw Refusal{name + " " + what};
        return std::string();
      });
}

// A whole number from `low` to `high` in plain decimal digits.
std::optional<std::int64_t> WholeNumber(const std::string& text, std::int64_t low, std::int64_t high) {
  if (text.empty() || text.size() > std::to_string(high).size()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A process id as Windows and Linux give them.
constexpr std::int64_t kMaxProcessId = 0xFFFFFFFF;
// A day: a longer wait is a mistake, not a plan.
constexpr std::int64_t kMaxWaitSeconds = 86400;

// Options that go only with another, and options that exclude each other.
// CLI11 holds the line to them; the reason is the first rule the line breaks.
enum Relation { kNeeds, kExcludes };

struct Rule {
  std::string option;
  Relation relation;
  std::string other;
  std::string reason;
};

std::vector<Rule> Rules(bool version_is_text) {
  std::vector<Rule> rules = {
      {"--keygen", kExcludes, "--make", "--keygen and --make cannot be used together"},
      {"--maker", kExcludes, "--make", "--maker and --make cannot be used together"},
      {"--headless", kExcludes, "--json", "--headless and --json cannot be used together"},
      {"--maker", kExcludes, "--headless", "--maker opens a window: --headless and --json do not apply"},
      {"--maker", kExcludes, "--json", "--maker opens a window: --headless and --json do not apply"},
      {"--connections", kExcludes, "--make", "--connections goes with an update run"},
      {"--connections", kExcludes, "--maker", "--connections goes with an update run"},
      {"--answer", kExcludes, "--make", "--answer has no meaning with --make"},
      {"--key", kNeeds, "--keygen", "--key goes with --keygen"},
      {"--redirect-script", kNeeds, "--make", "--redirect-script goes with --make"},
      {"--expires", kNeeds, "--make", "--expires goes with --make --sign"},
      {"--expires", kNeeds, "--sign", "--expires goes with --make --sign: only a signed page can expire"},
      {"--previous", kNeeds, "--make", "--previous goes with --make"},
      {"--patch-level", kNeeds, "--make", "--patch-level goes with --make"},
      {"--wait-seconds", kNeeds, "--wait-pid", "--wait-seconds goes with --wait-pid"},
      {"--proxy", kExcludes, "--no-proxy", "--proxy and --no-proxy cannot be used together"},
      {"--event-pipe", kNeeds, "--elevated-run", "--event-pipe goes with --elevated-run"},
  };
  for (const std::string option :
       {"--wait-pid", "--wait-seconds", "--then-run", "--proxy", "--no-proxy", "--no-elevate", "--elevated-run",
        "--event-pipe"}) {
    rules.push_back({option, kExcludes, "--make", option + " goes with an update run"});
    rules.push_back({option, kExcludes, "--maker", option + " goes with an update run"});
    rules.push_back({option, kExcludes, "--keygen", option + " goes with an update run"});
  }
  for (const std::string text : kMakeTextOptions) {
    if (text != "--version" || version_is_text) rules.push_back({text, kNeeds, "--make", text + " goes with --make"});
  }
  for (const std::string option :
       {"--maker", "--program-folder", "--headless", "--json", "--answer", "--connections", "--version"}) {
    rules.push_back({option, kExcludes, "--keygen", option + " has no meaning with --keygen"});
  }
  return rules;
}

// `unseen` is an option on the line that CLI11 did not count: it stopped at
// its missing value.
std::optional<std::string> BrokenRule(const std::vector<Rule>& rules, const CLI::App& app,
                                      const std::string& unseen = {}) {
  auto given = [&](const std::string& name) { return name == unseen || app.count(name) > 0; };
  for (const Rule& rule : rules) {
    if (given(rule.option) && given(rule.other) != (rule.relation == kNeeds)) return rule.reason;
  }
  return std::nullopt;
}

// What CLI11 leaves over: "-h", else a wrong argument. "-h" is not CLI11's:
// it would read "-hx" as "-h -x" and "-h=1" as "-h" and "-=1".
std::optional<std::string> Leftover(const std::vector<std::string>& leftovers, CommandLine& options) {
  for (const std::string& arg : leftovers) {
    if (arg == "-h") {
      options.help = true;
    } else if (arg.rfind("--", 0) == 0) {
      return "unknown option " + arg.substr(0, arg.find('='));
    } else if (arg.rfind("-", 0) == 0) {
      return "unknown option " + arg;
    } else {
      return "unexpected argument " + arg;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string HintText() { return "Try 'update --help'.\n"; }

std::string UsageText() {
  return "usage: update [--program-folder DIR] [--headless | --json] [--answer yes|no]\n"
         "              [--connections N] [--wait-pid PID [--wait-seconds N]]\n"
         "              [--then-run FILE [... -- ARGS]] [--proxy URL | --no-proxy]\n"
         "              [--no-elevate]\n"
         "       update --maker [--program-folder DIR]\n"
         "       update --make --url BASE [--program-folder DIR] [--json] [--version V]\n"
         "              [--title T] [--infor I] [--msg M] [--patchurl P] [--auto A]\n"
         "              [--redirect-script] [--sign KEYFILE [--expires DAYS]]\n"
         "              [--previous DIR]... [--patch-level N]\n"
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
         "  --wait-pid PID        change no file in the folder until process PID has\n"
         "                        ended (the application that started this run)\n"
         "  --wait-seconds N      how long to wait for it, 0 to 86400 (default 60)\n"
         "  --then-run FILE       start FILE (in the folder, or a full path) when the\n"
         "                        run ends, with the ARGS after \"--\"\n"
         "  --proxy URL           send every request through this proxy\n"
         "  --no-proxy            connect directly, whatever the system's proxy\n"
         "  --no-elevate          never ask for administrator rights; a folder that\n"
         "                        cannot be written ends the run\n"
         "  --maker               open the manifest maker window\n"
         "  --make                write the manifest page upinfor.html for the files in\n"
         "                        DIR/放要更新的文件, each addressed below BASE\n"
         "  --url BASE            the address the files are published under (required\n"
         "                        with --make)\n"
         "  --redirect-script     the page also sends a browser to the patch address\n"
         "  --sign KEYFILE        sign the page with this private key (see --keygen)\n"
         "  --expires DAYS        with --sign: updaters refuse the page DAYS days after\n"
         "                        the make, 1 to " + std::to_string(kMaxExpiryDays) + "\n"
         "  --previous DIR        an earlier release as installed (again for more): each\n"
         "                        changed file gets a patch from its copy in DIR,\n"
         "                        written to 放要更新的文件/" + ToUtf8(maker_texts::kPatchFolderName) + "\n"
         "  --patch-level N       the patches' compression level, " + std::to_string(kMinPatchLevel) + " to " +
         std::to_string(kMaxPatchLevel) + " (default " + std::to_string(kDefaultPatchLevel) + ")\n"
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
  options.arguments = args;
  // What follows the first "--" is --then-run's, whatever it looks like.
  const auto separator = std::find(args.begin(), args.end(), "--");
  const std::vector<std::string> own(args.begin(), separator);
  if (separator != args.end()) options.then_run_args.assign(separator + 1, args.end());

  CLI::App app;
  app.set_help_flag();                     // the usage text is our own
  app.allow_windows_style_options(false);  // "/json" is no option, on Windows either
  app.allow_extras();                      // "-h" and wrong arguments, told below in our words
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  CLI::Option* make = AddFlag(app, "--make");
  CLI::Option* keygen = AddFlag(app, "--keygen");
  CLI::Option* maker = AddFlag(app, "--maker");
  CLI::Option* headless = AddFlag(app, "--headless");
  CLI::Option* json = AddFlag(app, "--json");
  CLI::Option* help = AddFlag(app, "--help");
  CLI::Option* redirect_script = AddFlag(app, "--redirect-script");
  // With --make on the line, --version is the page's version text.
  const bool version_is_text = std::find(own.begin(), own.end(), "--make") != own.end();
  CLI::Option* version = version_is_text ? nullptr : AddFlag(app, "--version");
  for (const std::string text : kMakeTextOptions) {
    if (text == "--version" && !version_is_text) continue;
    AddValued(app, text, "needs a text", [&options, key = text.substr(2)](const std::string& value) {
      options.make_texts[key] = value;
    });
  }
  AddValued(app, "--key", "needs a file", [&](const std::string& file) { options.key_file = file; }, NotEmpty);
  AddValued(app, "--program-folder", "needs a folder",
            [&](const std::string& folder) { options.program_folder = folder; }, NotEmpty);
  AddValued(app, "--answer", "takes yes or no", [&](const std::string& answer) { options.answer = answer == "yes"; },
            [](const std::string& answer) { return answer == "yes" || answer == "no"; });
  AddValued(app, "--connections", "takes a number from 1 to " + std::to_string(kMaxConnections),
            [&](const std::string& count) { options.connections = ConnectionCount(count); },
            [](const std::string& count) { return ConnectionCount(count).has_value(); });
  AddValued(app, "--wait-pid", "takes a process id",
            [&](const std::string& pid) { options.wait_pid = WholeNumber(pid, 1, kMaxProcessId); },
            [](const std::string& pid) { return WholeNumber(pid, 1, kMaxProcessId).has_value(); });
  AddValued(app, "--wait-seconds", "takes a number from 0 to " + std::to_string(kMaxWaitSeconds),
            [&](const std::string& seconds) {
              options.wait_seconds = static_cast<int>(*WholeNumber(seconds, 0, kMaxWaitSeconds));
            },
            [](const std::string& seconds) { return WholeNumber(seconds, 0, kMaxWaitSeconds).has_value(); });
  AddValued(app, "--expires",
            "takes a number of days from " + std::to_string(kMinExpiryDays) + " to " + std::to_string(kMaxExpiryDays),
            [&](const std::string& days) {
              options.expires_days = static_cast<int>(*WholeNumber(days, kMinExpiryDays, kMaxExpiryDays));
            },
            [](const std::string& days) { return WholeNumber(days, kMinExpiryDays, kMaxExpiryDays).has_value(); });
  // Each earlier release: the option may be given again, and every one counts.
  AddRepeated(app, "--previous", "needs a folder", [&](const std::vector<std::string>& folders) {
    options.previous = folders;
  });
  AddValued(app, "--patch-level",
            "takes a number from " + std::to_string(kMinPatchLevel) + " to " + std::to_string(kMaxPatchLevel),
            [&](const std::string& level) {
              options.patch_level = static_cast<int>(*WholeNumber(level, kMinPatchLevel, kMaxPatchLevel));
            },
            [](const std::string& level) { return WholeNumber(level, kMinPatchLevel, kMaxPatchLevel).has_value(); });
  AddValued(app, "--then-run", "needs a file", [&](const std::string& file) { options.then_run = file; }, NotEmpty);
  AddValued(app, "--proxy", "needs an address", [&](const std::string& url) { options.proxy = url; }, NotEmpty);
  CLI::Option* no_proxy = AddFlag(app, "--no-proxy");
  CLI::Option* no_elevate = AddFlag(app, "--no-elevate");
  CLI::Option* elevated_run = AddFlag(app, "--elevated-run");
  AddValued(app, "--event-pipe", "needs the name of an event pipe",
            [&](const std::string& name) { options.event_pipe = name; },
            [](const std::string& name) { return IsEventPipeName(FromUtf8(name)); });

  const std::vector<Rule> rules = Rules(version_is_text);
  for (const Rule& rule : rules) {
    CLI::Option* option = app.get_option(rule.option);
    CLI::Option* other = app.get_option(rule.other);
    if (rule.relation == kNeeds) {
      option->needs(other);
    } else {
      option->excludes(other);
    }
  }


  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed;
  for (auto arg = own.rbegin(); arg != own.rend(); ++arg) {
    reversed.push_back(*arg);
    if (arg->rfind("--", 0) == 0 && arg->find('=') != std::string::npos) reversed.back() += kAfterEquals;
  }
  // Of several faults the user hears of one: an unknown option or a stray
  // argument first, then a broken rule (CLI11 names it in its own words),
  // then a value.
  std::optional<std::string> fault;
  try {
    if (!reversed.empty()) app.parse(reversed);
  } catch (const Refusal& refusal) {
    fault = BrokenRule(rules, app).value_or(refusal.reason);
  } catch (const CLI::ArgumentMismatch& error) {
    // Only the line's last argument can be an option short of its value.
    const CLI::Option* last = app.get_option_no_throw(own.back());
    fault = BrokenRule(rules, app, own.back())
                .value_or(last != nullptr ? own.back() + " " + last->get_description() : error.what());
  } catch (const CLI::ParseError& error) {
    fault = BrokenRule(rules, app).value_or(error.what());
  }
  if (auto wrong = Leftover(app.remaining(), options)) return Wrong(*wrong);
  if (fault) return Wrong(*fault);

  if (make->count() > 0) options.mode = Mode::kMake;
  if (keygen->count() > 0) options.mode = Mode::kKeygen;
  if (maker->count() > 0) options.mode = Mode::kMaker;
  if (headless->count() > 0) options.face = Face::kTerminal;
  if (json->count() > 0) options.face = Face::kJson;
  options.help = options.help || help->count() > 0;
  options.version = version != nullptr && version->count() > 0;
  options.redirect_script = redirect_script->count() > 0;
  options.no_proxy = no_proxy->count() > 0;
  options.no_elevate = no_elevate->count() > 0;
  options.elevated_run = elevated_run->count() > 0;

  if (separator != args.end() && !options.then_run) return Wrong("arguments after -- go with --then-run");
  // Needed unless the line asks for help, which CLI11's needs cannot say.
  if (options.mode == Mode::kKeygen && !options.help && !options.key_file) {
    return Wrong("--keygen needs --key KEYFILE");
  }
  // Without it the page would be published under the window's loopback
  // default.
  if (options.mode == Mode::kMake && !options.help) {
    const auto url = options.make_texts.find("url");
    if (url == options.make_texts.end() || url->second.empty()) return Wrong("--make needs --url BASE");
  }
  return {options, {}};
}

}  // namespace update
