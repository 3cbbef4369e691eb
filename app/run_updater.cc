#include "app/run_updater.h"

#include <iostream>

#include "app/elevated_run.h"
#include "app/program_folder.h"
#include "app/replaced_programs.h"
#include "app/run_lock.h"
#include "app/then_run.h"
#include "platform/console/console.h"
#include "platform/files/file_system.h"
#include "platform/files/folder_lock.h"
#include "platform/processes/elevation.h"
#include "platform/processes/shell.h"
#include "platform/text/utf.h"
#include "ui/json_text.h"
#include "ui/json_view.h"
#include "ui/terminal_view.h"
#include "ui/tick_runner.h"
#include "ui/window_face.h"
#include "updater/connections.h"
#include "updater/folder_probe.h"
#include "updater/main_window.h"
#include "updater/run_places.h"

namespace update {
namespace {

RunSettings SettingsOf(const CommandLine& options) {
  RunSettings settings;
  settings.connections = options.connections.value_or(kDefaultConnections);
  if (options.no_proxy) settings.proxy.mode = ProxyChoice::Mode::kDirect;
  if (options.proxy) settings.proxy = {ProxyChoice::Mode::kGiven, FromUtf8(*options.proxy)};
  settings.wait_pid = options.wait_pid;
  if (options.wait_seconds) settings.wait_seconds = *options.wait_seconds;
  if (options.then_run) settings.then_run = FromUtf8(*options.then_run);
  for (const std::string& arg : options.then_run_args) settings.then_run_args.push_back(FromUtf8(arg));
  settings.may_elevate = !options.no_elevate && !options.elevated_run;
  settings.elevated_run = options.elevated_run;
  return settings;
}

template <typename View>
int RunWithoutWindow(View& view, const std::u16string& program_folder, const RunSettings& settings) {
  MainWindow window(view, program_folder);
  window.SetRunSettings(settings);
  window.Form_Load();
  return RunTicksBackToBack(window, view.Timers());
}

int RunInTerminal(const CommandLine& options, const std::u16string& program_folder, const RunSettings& settings) {
  TerminalView view(std::cout, std::cin, TerminalSettingsOfProcess(), options.answer,
                    [](const std::u16string& t) { (void)ShellOpen(t); });
  return RunWithoutWindow(view, program_folder, settings);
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

// The window when a display answers, else the terminal.
int RunWithWindowOrInTerminal(const CommandLine& options, const std::u16string& program_folder,
                              const RunSettings& settings) {
  if (options.face == Face::kDefault && DisplayAvailable()) {
    // A display that is named but does not answer leaves the terminal.
    if (const auto status = RunUpdaterWindow(program_folder, options.answer, settings)) return *status;
  }
  return RunInTerminal(options, program_folder, settings);
}

// A folder this user may not change, on a system that can ask for more
// rights: the run is made by an elevated copy instead.
bool HandsOverToElevatedCopy(const std::u16string& program_folder, const RunSettings& settings) {
  return ShouldRunElevated(settings.may_elevate, CanAskForElevation(),
                           OrdinaryFileExists(program_folder + u"\\update.txt"), [&] {
                             const RunPlaces places(program_folder);
                             return CanChangeFilesIn(program_folder) &&
                                    (!FolderExists(places.StagingFolder()) || CanChangeFilesIn(places.StagingFolder()));
                           });
}

}  // namespace

int RunUpdater(const CommandLine& options) {
  // The elevated copy's stdout is the pipe its caller relays.
  if (options.event_pipe && !SendStandardOutputTo(FromUtf8(*options.event_pipe))) {
    std::cerr << "update: 无法打开 --event-pipe 所指的管道\n";
    return kExitFailed;
  }
  const std::u16string program_folder = ProgramFolder(options);
  RunSettings settings = SettingsOf(options);
  if (HandsOverToElevatedCopy(program_folder, settings)) {
    if (const auto status = RunElevatedCopy(options)) {
      // The program is started here, as the user, not by the elevated copy;
      // the copy's events, its end included, have been relayed already.
      FolderLock lock(program_folder, kRunLockWait);
      if (!lock.Busy()) (void)StartThenRun(settings, program_folder, lock);
      return *status;
    }
    // Declined: this run goes on and ends saying why, nothing changed.
    settings.may_elevate = false;
  }
  FolderLock lock(program_folder, kRunLockWait);
  if (lock.Busy()) return EndBusy(options);
  RemoveProgramsMovedAside(ExecutableFolder());
  RemoveProgramsMovedAside(program_folder);
  ApplyProxyChoice(SettingsOf(options).proxy);
  if (options.face == Face::kJson) {
    JsonView view(std::cout, options.answer, [](const std::u16string& t) { (void)ShellOpen(t); });
    view.HoldEndEvent();  // the program started after the run comes first
    const int status = RunWithoutWindow(view, program_folder, settings);
    if (const auto start = StartThenRun(settings, program_folder, lock)) {
      if (start->started) {
        view.ShowStart(start->target);
      } else {
        view.ShowFailure(std::u16string(kThenRunFailedText) + start->target, start->target);
      }
    }
    view.SendEndEvent(status);
    return status;
  }
  const int status = RunWithWindowOrInTerminal(options, program_folder, settings);
  (void)StartThenRun(settings, program_folder, lock);
  return status;
}

}  // namespace update
