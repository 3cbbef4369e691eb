// Programs started with posix_spawnp, never through a shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/processes/program_runner.h"
#include "platform/text/utf.h"

extern char** environ;

namespace update {
namespace {

bool IsRunnableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search path posix_spawnp uses: PATH, or the system's default without it.
std::string SearchPath() {
  if (const char* path = std::getenv("PATH")) return path;
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  std::string fallback(size, '\0');
  if (size > 0) ::confstr(_CS_PATH, fallback.data(), size);
  fallback.resize(fallback.empty() ? 0 : fallback.size() - 1);
  return fallback;
}

}  // namespace

bool ProgramOnPath(std::u16string_view program) {
  const std::string name = ToUtf8(program);
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return IsRunnableFile(name);
  const std::string path = SearchPath();
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = path.find(':', from);
    const std::string folder = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    // An empty entry is the current folder.
    if (IsRunnableFile((folder.empty() ? std::string(".") : folder) + "/" + name)) return true;
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

bool StartProgram(std::u16string_view program, const std::vector<std::u16string>& args, int watch_ms) {
  // Everything is made before fork: the child of a process with threads may
  // only call what is safe after fork.
  std::vector<std::string> words;
  words.push_back(ToUtf8(program));
  for (const auto& arg : args) {
    if (arg.find(u'\0') != std::u16string::npos) return false;
    words.push_back(ToUtf8(arg));
  }
  if (words.front().empty()) return false;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  // An intermediate child starts the program and ends at once; we reap it,
  // and the program, adopted by init, is reaped there when it ends.
  const pid_t middle = ::fork();
  if (middle == 0) {
    pid_t started = 0;
    const int rc = ::posix_spawnp(&started, argv[0], &actions, &attributes, argv.data(), environ);
    if (rc != 0) ::_exit(1);
    // Only async-signal-safe calls here: the parent may have threads.
    const struct timespec step {0, 10'000'000};
    for (int waited = 0; waited < watch_ms; waited += 10) {
      int program_status = 0;
      const pid_t ended = ::waitpid(started, &program_status, WNOHANG);
      if (ended == started) {
        ::_exit(WIFEXITED(program_status) && WEXITSTATUS(program_status) == 0 ? 0 : 1);
      }
      if (ended < 0 && errno != EINTR) break;
      ::nanosleep(&step, nullptr);
    }
    ::_exit(0);
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (middle < 0) return false;
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool StartDetached(std::u16string_view program, const std::vector<std::u16string>& args,
                   std::u16string_view folder) {
  std::vector<std::string> words;
  words.push_back(ToUtf8(program));
  for (const auto& arg : args) {
    if (arg.find(u'\0') != std::u16string::npos) return false;
    words.push_back(ToUtf8(arg));
  }
  const std::string place = ToUtf8(folder);
  if (words.front().empty() || place.find('\0') != std::string::npos) return false;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  // As StartProgram: an intermediate child, reaped here, leaves the program
  // to init. It leaves our session first (a terminal closing behind us
  // does not end the program) and enters the folder, so the program
  // inherits both. posix_spawn reports a program that could not be run.
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::setsid() < 0 || ::chdir(place.c_str()) != 0) ::_exit(1);
    pid_t started = 0;
    ::_exit(::posix_spawn(&started, argv[0], &actions, &attributes, argv.data(), environ) == 0 ? 0 : 1);
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (middle < 0) return false;
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace update
