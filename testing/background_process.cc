/*
 * Runs a program as a child process whose output goes to a temporary file, and lets a test poll
 * it, wait for it or end it. The constructor prepares arguments and environment and then forks.
 * Running() notices the child's end and keeps its exit status; Wait() and the destructor ask it
 * first, so a child already reaped is not waited for or killed again.
 */
#include "testing/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace update::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env) {
  char name[] = "/tmp/update-background-XXXXXX";
  const int out = ::mkstemp(name);
  if (out < 0) throw std::runtime_error("mkstemp failed");
  output_path_ = name;
  // Everything the child needs is built before fork.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" makes the whole name count: a change of PATH drops "PATH=/bin" but keeps "PATHS=x".
    for (const auto& [key, value] : env) replaced |= entry.rfind(key + "=", 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [key, value] : env) {
    // An empty value removes the variable, since its inherited entry was dropped above.
    if (!value.empty()) environment.push_back(key + "=" + value);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings of environment, which must stay unchanged until execve.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // execve does not search PATH, so argv[0] must be a path. If it fails, the child exits with 127,
  // which Wait() then returns.
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
}

BackgroundProcess::~BackgroundProcess() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(output_path_.c_str());
}

bool BackgroundProcess::Running() {
  if (reaped_) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return true;
  reaped_ = true;
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  return false;
}

std::optional<int> BackgroundProcess::Wait(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asks once more, because the program may have ended during the last sleep.
  return Running() ? std::nullopt : exit_status_;
}

std::string BackgroundProcess::Output() const {
  std::ifstream in(output_path_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace update::testing
