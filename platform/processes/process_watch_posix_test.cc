#include "platform/processes/process_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace update {
namespace {

// A child that runs until the test closes its pipe, and is not reaped
// until the test says so: in between it is a zombie.
class PipedChild {
 public:
  PipedChild() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char byte;
      while (::read(fds[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    write_end_ = fds[1];
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild() {
    LetEnd();
    Reap();
  }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  void LetEnd() {
    if (write_end_ >= 0) ::close(write_end_);
    write_end_ = -1;
  }
  // Waits until it has ended, without reaping it.
  void AwaitZombie() const {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }
  void Reap() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int write_end_ = -1;
};

class NoSuchProcess : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(NoSuchProcess, IsNotRunning) {
  ProcessWatch watch(GetParam());
  EXPECT_FALSE(watch.Running());
}

// Ids below 1 would signal process groups; one beyond pid_t is none.
INSTANTIATE_TEST_SUITE_P(ProcessWatch, NoSuchProcess,
                         ::testing::Values(std::int64_t{0}, std::int64_t{-1}, std::int64_t{-4242},
                                           std::int64_t{0x100000000}, std::int64_t{0x7fffffff}));

TEST(ProcessWatch, OwnProcessAndInitRun) {
  ProcessWatch own(::getpid());
  EXPECT_TRUE(own.Running());
  // Not ours to signal unless we are root: it still runs.
  ProcessWatch init(1);
  EXPECT_TRUE(init.Running());
}

TEST(ProcessWatch, ChildRunsUntilItEndsAndAZombieHasEnded) {
  PipedChild child;
  ASSERT_GT(child.Pid(), 0);
  ProcessWatch watch(child.Pid());
  EXPECT_TRUE(watch.Running());
  EXPECT_TRUE(watch.Running()) << "asking does not change it";
  child.LetEnd();
  child.AwaitZombie();
  EXPECT_FALSE(watch.Running()) << "a zombie has ended";
  child.Reap();
  EXPECT_FALSE(watch.Running());
}

TEST(ProcessWatch, AZombieWhenTheWatchIsMadeHasEnded) {
  PipedChild child;
  ASSERT_GT(child.Pid(), 0);
  child.LetEnd();
  child.AwaitZombie();
  ProcessWatch watch(child.Pid());
  EXPECT_FALSE(watch.Running());
}

TEST(ProcessWatch, WaitForEndReturnsWhenTheProcessEnds) {
  PipedChild child;
  ASSERT_GT(child.Pid(), 0);
  ProcessWatch watch(child.Pid());
  watch.WaitForEnd(std::chrono::milliseconds(0));
  EXPECT_TRUE(watch.Running()) << "no time to end in";
  child.LetEnd();
  // The limit is far beyond any test's patience: the end wakes it.
  watch.WaitForEnd(std::chrono::minutes(1));
  EXPECT_FALSE(watch.Running());
}

}  // namespace
}  // namespace update
