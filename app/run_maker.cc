/*
 * Runs the program's maker commands and turns each result into an exit status. RunMake drives
 * MakerWindow through a console view, filling its boxes from the options before it calls
 * Command1_Click; RunMaker opens the window itself; RunKeygen writes a key file. The first two
 * take a lock on the program folder before they start work, and a busy lock ends them with a
 * failure.
 */
#include "app/run_maker.h"

#include <iostream>

#include "app/program_folder.h"
#include "app/run_lock.h"
#include "common/strings.h"
#include "maker/maker_window.h"
#include "platform/console/console.h"
#include "platform/files/folder_lock.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "signing/keys.h"
#include "ui/console_maker_view.h"
#include "ui/window_face.h"
#include "updater/main_view.h"

namespace update {
namespace {

// A make ends the process with the statuses every run of the program uses.
static_assert(kMakeCompleted == kExitCompleted && kMakeFailed == kExitFailed);

// RunMake looks options up with at(), which throws on an unknown name, so a key that can occur in
// make_texts needs an entry here.
const std::map<std::string, MakerBox> kBoxOfOption = {
    {"version", MakerBox::txtversion}, {"title", MakerBox::txttitle},       {"infor", MakerBox::txtinfor},
    {"msg", MakerBox::txtmsg},         {"patchurl", MakerBox::txtpatchurl}, {"auto", MakerBox::txtauto},
    {"url", MakerBox::txturl},         {"sign", MakerBox::txtkeyfile}};

constexpr const char* kNeedsDisplay = "update: the maker window needs a display; use update --make without one\n";

}  // namespace

int RunMake(const CommandLine& options) {
  ConsoleMakerView view(std::cout, options.face == Face::kJson);
  const std::u16string program_folder = ProgramFolder(options);
  // Declared before the window, so it is destroyed after it and covers the window's whole life.
  const FolderLock lock(program_folder, kRunLockWait);
  if (lock.Busy()) {
    view.ShowMessage(std::u16string(kAnotherRunText));
    view.EndProgram(kMakeFailed);
    return view.Finish();
  }
  MakerWindow window(view, program_folder);
  window.SetExpiryDays(options.expires_days);
  std::vector<std::u16string> previous;
  for (const std::string& folder : options.previous) previous.push_back(FromUtf8(folder));
  window.SetPreviousFolders(std::move(previous));
  window.Form_Load();
  // Comes after Form_Load, so that text from the command line replaces whatever loading put in a
  // box.
  for (const auto& [option, text] : options.make_texts) view.SetText(kBoxOfOption.at(option), FromUtf8(text));
  if (options.patch_level) view.SetText(MakerBox::txtlevel, DecimalText(*options.patch_level));
  view.SetRedirectScript(options.redirect_script);
  window.Command1_Click();
  return view.Finish();
}

int RunMaker(const CommandLine& options) {
  if (!DisplayAvailable()) {
    std::cerr << kNeedsDisplay;
    return kExitFailed;
  }
  const std::u16string program_folder = ProgramFolder(options);
  const FolderLock lock(program_folder, kRunLockWait);
  if (lock.Busy()) {
    std::cerr << "update: " << ToUtf8(kAnotherRunText) << '\n';
    return kExitFailed;
  }
  // An empty result is treated like a missing display; otherwise the window's own status is
  // returned.
  if (const auto status = RunMakerWindow(program_folder, options.answer)) return *status;
  std::cerr << kNeedsDisplay;
  return kExitFailed;
}

int RunKeygen(const CommandLine& options) {
  try {
    // key_file must hold a value here; RunKeygen does not test it.
    const std::string line = CreateKeyFile(CorePath(*options.key_file));
    std::cout << line << '\n' << std::flush;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "update: " << ToUtf8(DescriptionOf(e)) << '\n';
    return kExitFailed;
  }
}

}  // namespace update
