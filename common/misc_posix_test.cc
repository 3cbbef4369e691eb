// Ending processes and dialling on Linux: signals, /proc, shell scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/misc.h"
#include "common/strings.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace update {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, then puts back
// what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether the child ended by this signal, waiting a generous while for it;
// it is reaped either way it ended.
bool EndsBySignal(pid_t pid, int signal) {
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) && WTERMSIG(status) == signal;
    ::usleep(10000);
  }
  return false;
}

// A SIGTERM waits on the process, which holds it blocked.
bool TermPending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool pending = false;
  while (std::getline(status, line)) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      const std::uint64_t mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
      pending = pending || (mask & (std::uint64_t{1} << (SIGTERM - 1))) != 0;
    }
  }
  return pending;
}

std::string CommandLineWord(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string word;
  std::getline(cmdline, word, '\0');
  return word;
}

// A copy of sleep under another name, started with argv[0] as given.
class Sleeper {
 public:
  Sleeper(const std::string& path, const std::string& argv0, bool block_term) {
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    if (block_term) sigaddset(&mask, SIGTERM);
    ::posix_spawnattr_setsigmask(&attributes, &mask);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string arg0 = argv0;
    std::string seconds = "300";
    char* argv[] = {arg0.data(), seconds.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, path.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("posix_spawn " + path);
    // posix_spawn returns while exec is still setting up the command line.
    for (int i = 0; i < 3000 && CommandLineWord(pid_) != argv0; ++i) ::usleep(1000);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  ~Sleeper() {
    if (!reaped_ && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }

  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] bool Running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  bool EndedBy(int signal) {
    reaped_ = true;
    return EndsBySignal(pid_, signal);
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

struct KillCase {
  const char* name;
  std::string target;     // executable name, a unique suffix is added
  std::string bystander;  // another executable's name, the same suffix added
  bool target_argv0_is_path;
  std::string bystander_argv0;  // empty: its own path
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KillProcessByNameCases : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillProcessByNameCases, EndsTheNamedProcessOnly) {
  const auto& c = GetParam();
  testing::TempFolder folder;
  const std::string unique = std::to_string(::getpid());
  const std::string target = c.target + unique;
  const std::string bystander = c.bystander + unique;
  const std::string target_path = folder.Native() + "/" + target;
  const std::string bystander_path = folder.Native() + "/" + bystander;
  fs::copy_file("/bin/sleep", target_path);
  fs::copy_file("/bin/sleep", bystander_path);

  Sleeper victim(target_path, c.target_argv0_is_path ? target_path : "sleep", false);
  // The bystander blocks SIGTERM, so one sent to it stays to be seen.
  Sleeper other(bystander_path, c.bystander_argv0.empty() ? bystander_path : c.bystander_argv0 + unique, true);

  KillProcessByName(FromUtf8(target));

  EXPECT_TRUE(victim.EndedBy(SIGTERM));
  EXPECT_TRUE(other.Running());
  EXPECT_FALSE(TermPending(other.Pid()));
  ::kill(other.Pid(), SIGTERM);
  EXPECT_TRUE(TermPending(other.Pid())) << "the check above must be able to see a SIGTERM";
}

// Names of 15 bytes and more share what the kernel keeps of them (15 bytes).
INSTANTIATE_TEST_SUITE_P(
    Misc, KillProcessByNameCases,
    ::testing::Values(
        KillCase{"LongNamesWithTheSameStart", "update-sleeper-a-", "update-sleeper-b-", true, ""},
        KillCase{"StartedUnderAnotherWord", "update-sleeper-a-", "update-sleeper-b-", false, ""},
        KillCase{"ShortNames", "us", "vs", true, ""},
        KillCase{"OtherOneClaimsTheName", "update-sleeper-a-", "update-sleeper-b-", true, "update-sleeper-a-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KillProcessByName, NoSuchProcessIsQuiet) {
  EXPECT_NO_THROW(KillProcessByName(u"no-such-program-" + DecimalText(::getpid())));
  EXPECT_NO_THROW(KillProcessByName(u""));
}

// A rasdial that writes the arguments of each call to a file of its own,
// a NUL after each, in a "calls" folder beside it.
constexpr char kRecordingDialer[] =
    "#!/bin/sh\n"
    "calls=\"$(dirname \"$0\")/calls\"\n"
    "tmp=$(mktemp \"$calls/.call.XXXXXX\") || exit 1\n"
    "printf '%s\\0' \"$@\" > \"$tmp\"\n"
    "mv \"$tmp\" \"$calls/call.${tmp##*.}\"\n";

using Call = std::vector<std::string>;

// The calls recorded once `count` of them are complete (or after a long
// while, when fewer came).
std::vector<Call> RecordedCalls(const std::string& calls_folder, std::size_t count) {
  std::vector<fs::path> files;
  for (int i = 0; i < 3000; ++i) {
    files.clear();
    for (const auto& entry : fs::directory_iterator(calls_folder)) {
      if (!entry.path().filename().string().starts_with(".")) files.push_back(entry.path());
    }
    if (files.size() >= count) break;
    ::usleep(10000);
  }
  std::vector<Call> calls;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    Call call;
    std::string arg;
    while (std::getline(in, arg, '\0')) call.push_back(arg);
    calls.push_back(call);
  }
  std::sort(calls.begin(), calls.end());
  return calls;
}

struct RedialCase {
  const char* name;
  std::u16string entry;
  std::u16string user;
  std::u16string password;
};

void PrintTo(const RedialCase& c, std::ostream* os) { *os << c.name; }

class RedialConnectionCases : public ::testing::TestWithParam<RedialCase> {};

TEST_P(RedialConnectionCases, HangsUpThenDialsWithEachValueOneArgument) {
  const auto& c = GetParam();
  testing::TempFolder folder;
  const std::u16string dialer = folder.Write(u"rasdial", kRecordingDialer);
  fs::permissions(NativePath(dialer), fs::perms::owner_all);
  fs::create_directory(folder.Native() + "/calls");
  const char* old_path = ::getenv("PATH");
  ScopedEnvironment path("PATH", folder.Native() + ":" + (old_path ? old_path : "/usr/bin:/bin"));

  RedialConnection(c.entry, c.user, c.password);

  std::vector<Call> expected = {{ToUtf8(c.entry), "/DISCONNECT"},
                                {ToUtf8(c.entry), ToUtf8(c.user), ToUtf8(c.password)}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(RecordedCalls(folder.Native() + "/calls", 2), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Misc, RedialConnectionCases,
    ::testing::Values(
        RedialCase{"PlainWords", u"office", u"alice", u"secret"},
        RedialCase{"BlanksAndQuotes", u"my vpn", u"a b", u"pa ss \"q\" 'x' \\"},
        RedialCase{"ShellCharacters", u"我的连接", u"$(id)", u"; true && `true` | true $HOME *"},
        RedialCase{"EmptyValues", u"office", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedialConnection, WithoutRasdialOnPathEndsQuietly) {
  testing::TempFolder empty;
  ScopedEnvironment path("PATH", empty.Native());
  EXPECT_NO_THROW(RedialConnection(u"office", u"alice", u"secret"));
}

}  // namespace
}  // namespace update
