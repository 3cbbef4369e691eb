#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_folder.h"
#include "app/run_maker.h"
#include "app/run_updater.h"
#include "platform/console/console.h"
#include "platform/system/memory.h"
#include "platform/text/utf.h"
#include "updater/main_view.h"

#ifndef UPDATE_VERSION
#define UPDATE_VERSION "0"
#endif

namespace {

int WrongCommandLine(const std::string& why) {
  std::cerr << "update: " << why << '\n' << update::HintText();
  return update::kExitUsage;
}

// The whole program, with the arguments after its name in UTF-8.
int Run(const std::vector<std::string>& args) {
  update::KeepLargeBlocksForReuse();
  update::PrepareStandardStreams();
  const update::CommandLineResult parsed = update::ParseCommandLine(args);
  if (!parsed.options) return WrongCommandLine(parsed.error);
  const update::CommandLine& options = *parsed.options;
  if (options.help) {
    std::cout << update::UsageText();
    return 0;
  }
  if (options.mode == update::Mode::kKeygen) return update::RunKeygen(options);
  if (const auto problem = update::ProgramFolderProblem(options)) return WrongCommandLine(*problem);
  if (options.mode == update::Mode::kMake) return update::RunMake(options);
  if (options.mode == update::Mode::kMaker) return update::RunMaker(options);
  if (options.version) {
    std::cout << "update " UPDATE_VERSION "\n";
    return 0;
  }
  return update::RunUpdater(options);
}

}  // namespace

#ifdef _WIN32
// The narrow arguments of main are in the ANSI code page, which loses
// every character it lacks; the wide ones are what the user typed.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(update::ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(argv[i]))));
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
