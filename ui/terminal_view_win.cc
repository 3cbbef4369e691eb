// The terminal face's settings from this process's console and environment.
#include <windows.h>

#include <cstdlib>

#include "platform/console/console.h"
#include "ui/terminal_view.h"

namespace update {
namespace {

// The console takes the face's escape sequences (colours) instead of
// showing them; false when it cannot (before Windows 10). Its output code
// page is UTF-8 from PrepareStandardStreams at start.
bool EnableEscapeSequences(HANDLE out) {
  DWORD mode = 0;
  if (!::GetConsoleMode(out, &mode)) return false;
  return ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

TerminalSettings TerminalSettingsOfProcess() {
  TerminalSettings settings;
  settings.interactive = StdinIsTerminal();
  settings.redraw = StdoutIsTerminal();
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const bool sequences = settings.redraw && EnableEscapeSequences(out);
  // A Windows console sets no TERM; one that takes escape sequences counts
  // as a terminal with colours. A TERM that is set (a terminal emulator's)
  // still decides.
  const char* term = std::getenv("TERM");
  settings.colours = ColoursWanted(sequences, term ? term : "windows-console", std::getenv("NO_COLOR"));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (settings.redraw && ::GetConsoleScreenBufferInfo(out, &info)) {
    settings.columns = info.srWindow.Right - info.srWindow.Left + 1;
  }
  return settings;
}

}  // namespace update
