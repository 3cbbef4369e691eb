// The shell's open action on a free desktop: xdg-open, started without a shell.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/shell.h"
#include "platform/utf.h"

extern char** environ;

namespace update {

void ShellOpen(std::u16string_view target) {
  const std::string argument = ToUtf8(target);
  // A child that outlives us is fine; one that ends first must not linger as
  // a zombie, so an intermediate child is reaped here and the opener is
  // adopted by init.
  const pid_t middle = ::fork();
  if (middle < 0) return;
  if (middle == 0) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(argument.c_str()), nullptr};
    pid_t opener = 0;
    const int rc = ::posix_spawnp(&opener, "xdg-open", nullptr, nullptr, argv, environ);
    ::_exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(middle, &status, 0);
}

}  // namespace update
