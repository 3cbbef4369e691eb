// The terminal face's settings from this process's streams and environment.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console/console.h"
#include "ui/terminal_view.h"

namespace update {

TerminalSettings TerminalSettingsOfProcess() {
  TerminalSettings settings;
  settings.interactive = StdinIsTerminal();
  settings.redraw = StdoutIsTerminal();
  settings.colours = ColoursWanted(settings.redraw, std::getenv("TERM"), std::getenv("NO_COLOR"));
  winsize size{};
  if (settings.redraw && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) settings.columns = size.ws_col;
  return settings;
}

}  // namespace update
