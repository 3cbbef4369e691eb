#include "app/run_updater.h"

#include <iostream>

#include "app/program_folder.h"
#include "app/replaced_programs.h"
#include "app/run_lock.h"
#include "platform/console/console.h"
#include "platform/files/folder_lock.h"
#include "platform/processes/shell.h"
#include "platform/text/utf.h"
#include "ui/json_text.h"
#include "ui/json_view.h"
#include "ui/terminal_view.h"
#include "ui/tick_runner.h"
#include "ui/window_face.h"
#include "updater/connections.h"
#include "updater/main_window.h"

namespace update {
namespace {

int ConnectionsOf(const CommandLine& options) { return options.connections.value_or(kDefaultConnections); }

template <typename View>
int RunWithoutWindow(View& view, const std::u16string& program_folder, int connections) {
  MainWindow window(view, program_folder);
  window.SetConnections(connections);
  window.Form_Load();
  return RunTicksBackToBack(window, view.Timers());
}

int RunInTerminal(const CommandLine& options, const std::u16string& program_folder) {
  TerminalView view(std::cout, std::cin, TerminalSettingsOfProcess(), options.answer,
                    [](const std::u16string& t) { (void)ShellOpen(t); });
  return RunWithoutWindow(view, program_folder, ConnectionsOf(options));
}

// Another run works in the folder: this one ends before it touches anything.
int EndBusy(const CommandLine& options) {
  if (options.face == Face::kJson) {
    std::cout << JsonMessageEvent(kAnotherRunText) << '\n' << JsonEndEvent(kExitFailed) << '\n';
    std::cout.flush();
  }
  // Started from a file manager, the user sees no terminal.
  if (options.face == Face::kDefault && DisplayAvailable()) {
    (void)ShowMessageAlone(std::u16string(kAnotherRunText), options.answer.has_value());
  }
  std::cerr << "update: " << ToUtf8(kAnotherRunText) << '\n';
  return kExitFailed;
}

}  // namespace

int RunUpdater(const CommandLine& options) {
  const std::u16string program_folder = ProgramFolder(options);
  const FolderLock lock(program_folder, kRunLockWait);
  if (lock.Busy()) return EndBusy(options);
  RemoveProgramsMovedAside(ExecutableFolder());
  RemoveProgramsMovedAside(program_folder);
  if (options.face == Face::kJson) {
    JsonView view(std::cout, options.answer, [](const std::u16string& t) { (void)ShellOpen(t); });
    return RunWithoutWindow(view, program_folder, ConnectionsOf(options));
  }
  if (options.face == Face::kDefault && DisplayAvailable()) {
    // A display that is named but does not answer leaves the terminal.
    if (const auto status = RunUpdaterWindow(program_folder, options.answer, ConnectionsOf(options))) return *status;
  }
  return RunInTerminal(options, program_folder);
}

}  // namespace update
