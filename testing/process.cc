/*
 * Runs a child program and collects its output, exit status and peak memory. Arguments,
 * environment and stdin are all prepared before fork, so the child only redirects its descriptors,
 * drops privileges if asked and calls execve. The parent then drains both output pipes until they
 * close and only afterwards reaps the child. Failures along the way are reported through the
 * result's exit status, not by exceptions.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "testing/unprivileged.h"

namespace update::testing {

namespace {

// The child's environment, made before fork: setenv allocates, and another
// thread may hold the allocator's lock at the moment of fork.
std::vector<std::string> ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    // Matching the name with its '=' keeps longer names: changing HOME leaves HOMEPAGE=x alone.
    // Erasing first also makes a later change to the same name win.
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (!value.empty()) entries.push_back(prefix + value);
  }
  return entries;
}

// A file holding the text: the child reads it to its end whatever it does
// meanwhile, with no writer to block or to take SIGPIPE.
int StdinFile(const std::string& text) {
  const int fd = ::memfd_create("stdin", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // Writing left the offset at the end, and the child shares it; without the rewind it would read
  // end of file at once.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, bool unprivileged,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::optional<std::string>& stdin_text) {
  int out_pipe[2];
  int err_pipe[2];
  ProcessResult result;
  const int input = stdin_text ? StdinFile(*stdin_text) : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0) return result;
  // Close-on-exec drops the original descriptors in the child, while the dup2 copies on 0, 1 and 2
  // stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(input);
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(env);
  std::vector<char*> envp;
  // These pointers reach into the strings of environment, which must not change before execve.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input, STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (unprivileged && ::geteuid() == 0) {
      // The user id goes last: once it is dropped, the process may no longer change its groups.
      if (::setgroups(0, nullptr) != 0 ||
          ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
          ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
        ::_exit(127);
      }
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(input);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Both pipes are watched together, since a child blocked on a full stderr would never finish its
  // stdout. The parent's write ends had to be closed first, or end of file would never come.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  rusage usage {};
  // A child killed by a signal, or a failed fork, leaves exit_status at -1; a failed execve shows
  // as 127.
  if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
    result.peak_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace update::testing
