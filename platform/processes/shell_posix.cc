// The shell's open action on a free desktop: xdg-open, started without a shell.
#include <string>

#include "platform/processes/program_runner.h"
#include "platform/processes/shell.h"

namespace update {

// xdg-open without a browser to hand the address to gives up within a
// moment; one that found a browser may wait for it, so it is not waited for
// longer than this.
constexpr int kOpenerWatchMs = 3000;

bool ShellOpen(std::u16string_view target) {
  // Started like every child: its output must never reach our stdout, which
  // may be the JSON stream.
  return StartProgram(u"xdg-open", {std::u16string(target)}, kOpenerWatchMs);
}

}  // namespace update
