// The window face of update.exe: native Win32 windows, no toolkit to ship.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "ui/win32/win32_main_window.h"
#include "ui/win32/win32_maker_window.h"
#include "ui/win32/win32_message_box.h"
#include "ui/window_face.h"

namespace update {
namespace {

void StartUserInterface() {
  static const bool started = [] {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&controls);
    // The shell's open action may need COM on this thread.
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    return true;
  }();
  (void)started;
}

// update.exe is a console program (its command line and JSON face need
// one). Started from Explorer, it gets a console of its own, which would
// stand empty beside the window: it is let go. A console shared with the
// shell that started us stays.
void LeaveConsoleMadeForUs() {
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) == 1) ::FreeConsole();
}

}  // namespace

std::optional<int> RunUpdaterWindow(const std::u16string& program_folder, std::optional<bool> answer,
                                    const RunSettings& settings) {
  StartUserInterface();
  win32::UpdaterWindow window(program_folder, answer, settings);
  // Wine without an X display makes no window: the caller takes the terminal.
  if (!window.Created()) return std::nullopt;
  LeaveConsoleMadeForUs();
  return window.Run();
}

std::optional<int> RunMakerWindow(const std::u16string& program_folder, std::optional<bool> answer) {
  StartUserInterface();
  win32::MakerWindowWin window(program_folder, answer);
  if (!window.Created()) return std::nullopt;
  LeaveConsoleMadeForUs();
  return window.Run();
}

bool ShowMessageAlone(const std::u16string& text, bool auto_close) {
  StartUserInterface();
  return win32::ShowBox(win32::BoxContent{text, u"", false, false},
                        win32::BoxPlace{nullptr, win32::Placement::kBelowOwner, auto_close})
      .has_value();
}

}  // namespace update
