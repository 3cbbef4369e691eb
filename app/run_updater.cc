#include "app/run_updater.h"

#include <iostream>

#include "app/program_folder.h"
#include "platform/console.h"
#include "platform/shell.h"
#include "ui/json_view.h"
#include "ui/terminal_view.h"
#include "ui/tick_runner.h"
#include "ui/wx/wx_app.h"
#include "updater/main_window.h"

namespace update {
namespace {

template <typename View>
int RunWithoutWindow(View& view, const std::u16string& program_folder) {
  MainWindow window(view, program_folder);
  window.Form_Load();
  return RunTicksBackToBack(window, view.Timers());
}

}  // namespace

int RunUpdater(const CommandLine& options) {
  const std::u16string program_folder = ProgramFolder(options);
  if (options.face == Face::kJson) {
    JsonView view(std::cout, options.answer, [](const std::u16string& t) { ShellOpen(t); });
    return RunWithoutWindow(view, program_folder);
  }
  if (options.face == Face::kDefault && DisplayAvailable()) {
    return RunUpdaterWindow(program_folder, options.answer);
  }
  TerminalView view(std::cout, std::cin, TerminalSettingsOfProcess(), options.answer,
                    [](const std::u16string& t) { ShellOpen(t); });
  return RunWithoutWindow(view, program_folder);
}

}  // namespace update
