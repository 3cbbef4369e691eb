// Finding processes by the names Linux keeps for them.
#include "platform/processes/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/utf.h"

namespace update {
namespace {

bool Contains(const std::vector<int>& ids, int pid) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); }

std::string OwnExecutableName() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string full(path, static_cast<std::size_t>(n));
  return full.substr(full.rfind('/') + 1);
}

// A copy of this process that renames itself as the kernel keeps it (as a
// script does) and waits to be killed.
class ForkedChild {
 public:
  explicit ForkedChild(const std::string& comm) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!comm.empty()) ::prctl(PR_SET_NAME, comm.c_str());
      ::close(ready[0]);
      ::close(ready[1]);
      while (true) ::pause();
    }
    ::close(ready[1]);
    char byte;
    while (::read(ready[0], &byte, 1) > 0) {
    }
    ::close(ready[0]);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] int Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(ProcessIdsNamed, FindsOthersRunningTheSameExecutableButNeverTheCaller) {
  const std::string own = OwnExecutableName();
  ASSERT_FALSE(own.empty());
  ForkedChild child("");
  ASSERT_GT(child.Pid(), 0);
  const std::vector<int> ids = ProcessIdsNamed(FromUtf8(own));
  EXPECT_TRUE(Contains(ids, child.Pid()));
  EXPECT_FALSE(Contains(ids, ::getpid()));
}

TEST(ProcessIdsNamed, FindsAShortOwnNameButNotACutLongOne) {
  const std::string suffix = std::to_string(::getpid());
  const std::string short_name = "pt" + suffix;
  ForkedChild renamed(short_name);
  ASSERT_GT(renamed.Pid(), 0);
  EXPECT_TRUE(Contains(ProcessIdsNamed(FromUtf8(short_name)), renamed.Pid()));

  // The kernel keeps 15 bytes of a name; a longer name with the same start
  // is another program's.
  const std::string long_name = "processes-test-" + suffix;
  ForkedChild cut(long_name);
  ASSERT_GT(cut.Pid(), 0);
  EXPECT_FALSE(Contains(ProcessIdsNamed(FromUtf8(long_name + "x")), cut.Pid()));
  EXPECT_FALSE(Contains(ProcessIdsNamed(FromUtf8(long_name.substr(0, 15))), cut.Pid()));
}

}  // namespace
}  // namespace update
