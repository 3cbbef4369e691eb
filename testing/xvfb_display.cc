/*
 * Forks an X server, learns its display number through a pipe, and runs helper programs with
 * DISPLAY pointing at it. The constructor needs its order: the name must be known before the font
 * resource is set, and that before the window manager starts. The destructor goes the other way,
 * manager first, then server. The free functions at the end find windows by parsing what X tools
 * print through the caller's XTool.
 */
#include "testing/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace update::testing {

namespace {

// Starts a helper program on the display; its pid.
pid_t StartOnDisplay(const std::string& display, const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setenv("DISPLAY", display.c_str(), 1);
    // The pointers borrow the strings of argv, which stay in place until execv replaces the
    // process; execv also needs the closing null.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void WaitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

XvfbDisplay::XvfbDisplay(int dpi, bool window_manager) {
  const std::string dpi_text = std::to_string(dpi);
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
  const std::string fd = std::to_string(ready[1]);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(ready[0]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // Xvfb picks a free display number and writes it to the descriptor.
    ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-dpi", dpi_text.c_str(),
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // The parent has closed its copy of the write end, so a server that exits early gives end of
  // file here and not a full wait.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // The 15 seconds apply to each byte, not to the whole number. Newline, end of file, error and
  // timeout all end the loop; "5\n" gives "5" and the name ":5".
  while (::poll(&wait, 1, 15000) > 0) {
    char c;
    if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(ready[0]);
  // No destructor runs for a constructor that throws, so the child is killed and reaped here.
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  // GTK takes its font resolution from this resource, not from the screen.
  WaitFor(StartOnDisplay(name_, {"/usr/bin/xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                                 "RESOURCE_MANAGER", "Xft.dpi:\t" + dpi_text + "\n"}));
  if (window_manager) {
    window_manager_ = StartOnDisplay(name_, {"/usr/bin/openbox"});
    // The manager has taken the screen once it names itself on the root.
    for (int i = 0; i < 100; ++i) {
      // The shell's status is that of grep, the last command in the pipe. After 100 failed probes
      // the constructor goes on without an error.
      const pid_t probe = StartOnDisplay(name_, {"/bin/sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"});
      int status = 0;
      ::waitpid(probe, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
      ::usleep(50'000);
    }
  }
}

XvfbDisplay::~XvfbDisplay() {
  // Without a manager the pid is -1, which kill would take as every process it may signal.
  if (window_manager_ > 0) {
    ::kill(window_manager_, SIGTERM);
    WaitFor(window_manager_);
  }
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string WindowUnderPointer(const XTool& tool) {
  std::istringstream shell(tool({"/usr/bin/xdotool", "getmouselocation", "--shell"}));
  for (std::string line; std::getline(shell, line);) {
    if (line.rfind("WINDOW=", 0) == 0) return line.substr(7);
  }
  return {};
}

// Climbs from parent to parent until the parent is the root, for at most 8 steps. Without a parent
// line in the output the id reached so far is returned.
std::string TopLevelOf(const XTool& tool, std::string id) {
  for (int depth = 0; depth < 8 && !id.empty(); ++depth) {
    const std::string tree = tool({"/usr/bin/xwininfo", "-tree", "-id", id});
    const auto parent = tree.find("Parent window id: ");
    // The root marker counts only on the parent's own line, hence the comparison with the next
    // newline.
    if (parent == std::string::npos || tree.find("(the root window)", parent) < tree.find('\n', parent)) break;
    // 18 is the length of the searched text. The hexadecimal id becomes decimal: "0x200003" gives
    // "2097155".
    id = std::to_string(std::stoul(tree.substr(parent + 18), nullptr, 16));
  }
  return id;
}

}  // namespace update::testing
