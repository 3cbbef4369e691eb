/*
 * Runs a test body in a forked child, so that root rights are given up there while the parent
 * keeps its own.
 */
#include "testing/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace update::testing {

int RunUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return 255;
  if (child == 0) {
    if (::geteuid() == 0) {
      // The user id goes last, since without root the group calls would be refused. Setting the
      // saved ids too leaves no way back to root.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
          ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
        ::_exit(255);
      }
    }
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 255;
  return WEXITSTATUS(status);
}

}  // namespace update::testing
