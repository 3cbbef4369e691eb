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
#include <vector>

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

// A program and its arguments as posix_spawn takes them, made before fork:
// the child of a process with threads may only call what is safe after
// fork. Not usable for an empty program or an argument holding a NUL.
class ProgramLine {
 public:
  ProgramLine(std::u16string_view program, const std::vector<std::u16string>& args) {
    words_.push_back(ToUtf8(program));
    for (const auto& arg : args) {
      if (arg.find(u'\0') != std::u16string::npos) return;
      words_.push_back(ToUtf8(arg));
    }
    if (words_.front().empty()) return;
    for (auto& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
  }
  ProgramLine(const ProgramLine&) = delete;
  ProgramLine& operator=(const ProgramLine&) = delete;
  [[nodiscard]] bool Usable() const { return !argv_.empty(); }
  [[nodiscard]] char* const* Argv() const { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// What every started program gets: /dev/null for its standard streams and
// no blocked signals.
class SpawnSettings {
 public:
  SpawnSettings() {
    ready_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    if (!ready_) return;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    ::posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    if (!ready_) return;
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  [[nodiscard]] bool Ready() const { return ready_; }
  [[nodiscard]] const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  [[nodiscard]] const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  bool ready_ = false;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Reaps the intermediate child; true when it ended with status 0.
bool EndedWell(pid_t middle) {
  if (middle < 0) return false;
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  const ProgramLine line(program, args);
  const SpawnSettings settings;
  if (!line.Usable() || !settings.Ready()) return false;

  // An intermediate child starts the program and ends at once; we reap it,
  // and the program, adopted by init, is reaped there when it ends.
  const pid_t middle = ::fork();
  if (middle == 0) {
    pid_t started = 0;
    const int rc = ::posix_spawnp(&started, line.Argv()[0], settings.Actions(), settings.Attributes(), line.Argv(),
                                  environ);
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
  return EndedWell(middle);
}

bool StartDetached(std::u16string_view program, const std::vector<std::u16string>& args,
                   std::u16string_view folder) {
  const ProgramLine line(program, args);
  const std::string place = ToUtf8(folder);
  const SpawnSettings settings;
  if (!line.Usable() || place.find('\0') != std::string::npos || !settings.Ready()) return false;

  // As StartProgram: an intermediate child, reaped here, leaves the program
  // to init. It leaves our session first (a terminal closing behind us
  // does not end the program) and enters the folder, so the program
  // inherits both. posix_spawn reports a program that could not be run.
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::setsid() < 0 || ::chdir(place.c_str()) != 0) ::_exit(1);
    pid_t started = 0;
    const int rc = ::posix_spawn(&started, line.Argv()[0], settings.Actions(), settings.Attributes(), line.Argv(),
                                 environ);
    ::_exit(rc == 0 ? 0 : 1);
  }
  return EndedWell(middle);
}

}  // namespace update
