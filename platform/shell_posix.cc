// The shell's open action on a free desktop: xdg-open, started without a shell.
#include <string>

#include "platform/program_runner.h"
#include "platform/shell.h"

namespace update {

void ShellOpen(std::u16string_view target) {
  // Started like every child: its output must never reach our stdout, which
  // may be the JSON stream.
  (void)StartProgram(u"xdg-open", {std::u16string(target)});
}

}  // namespace update
