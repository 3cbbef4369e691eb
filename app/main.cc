#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_maker.h"
#include "app/run_updater.h"
#include "platform/memory.h"
#include "updater/main_view.h"

#ifndef UPDATE_VERSION
#define UPDATE_VERSION "0"
#endif

int main(int argc, char** argv) {
  update::KeepLargeBlocksForReuse();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const update::CommandLineResult parsed = update::ParseCommandLine(args);
  if (!parsed.options) {
    std::cerr << "update: " << parsed.error << "\n\n" << update::UsageText();
    return update::kExitUsage;
  }
  const update::CommandLine& options = *parsed.options;
  if (options.help) {
    std::cout << update::UsageText();
    return 0;
  }
  if (options.mode == update::Mode::kMake) return update::RunMake(options);
  if (options.mode == update::Mode::kMaker) return update::RunMaker(options);
  if (options.version) {
    std::cout << "update " UPDATE_VERSION "\n";
    return 0;
  }
  return update::RunUpdater(options);
}
