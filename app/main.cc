#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_folder.h"
#include "app/run_maker.h"
#include "app/run_updater.h"
#include "platform/memory.h"
#include "updater/main_view.h"

#ifndef UPDATE_VERSION
#define UPDATE_VERSION "0"
#endif

namespace {

int WrongCommandLine(const std::string& why) {
  std::cerr << "update: " << why << '\n' << update::HintText();
  return update::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  update::KeepLargeBlocksForReuse();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const update::CommandLineResult parsed = update::ParseCommandLine(args);
  if (!parsed.options) return WrongCommandLine(parsed.error);
  const update::CommandLine& options = *parsed.options;
  if (options.help) {
    std::cout << update::UsageText();
    return 0;
  }
  if (const auto problem = update::ProgramFolderProblem(options)) return WrongCommandLine(*problem);
  if (options.mode == update::Mode::kMake) return update::RunMake(options);
  if (options.mode == update::Mode::kMaker) return update::RunMaker(options);
  if (options.version) {
    std::cout << "update " UPDATE_VERSION "\n";
    return 0;
  }
  return update::RunUpdater(options);
}
