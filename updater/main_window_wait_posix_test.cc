// The run and `--wait-pid`: no program file changes while the process runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/file_system.h"
#include "updater/install_journal.h"
#include "updater/update_run_fixture.h"

namespace update::run_test {
namespace {

using ::testing::HasSubstr;

// Runs until the test lets it end (its pipe closed).
class HeldProcess {
 public:
  // The child blocks reading a pipe whose write end the parent holds, so it lives until that end
  // is closed. If the pipe or the fork fails, pid_ is -1, which the tests catch with ASSERT_GT
  // before they use it.
  HeldProcess() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    // The child must first close its own copy of the write end, or its read would never see the
    // end of the pipe. It leaves through _exit so that the exit handlers and buffered output
    // inherited from the test program don't run twice.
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
  // A copy would close the same descriptor and reap the same child a second time.
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  // Also runs when an ASSERT leaves the test early, so the child does not outlive it. Only here is
  // the child reaped, which frees its process id.
  ~HeldProcess() {
    LetEnd();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Ends it and waits for its end; left unreaped, a zombie.
  void LetEnd() {
    // Makes a second call harmless: the destructor calls this again after a test has done so.
    if (write_end_ < 0) return;
    ::close(write_end_);
    write_end_ = -1;
    // WNOWAIT waits for the end but leaves the child unreaped. Its id still exists then, so the
    // tests that go on to complete show that the run counts a zombie as ended.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }

 private:
  pid_t pid_ = -1;
  int write_end_ = -1;
};

// Fires the window's timer handlers by hand, so a test decides how far the run gets and can look
// at the files between two ticks.
class WaitingRun : public UpdateRun {
 protected:
  void WaitFor(std::int64_t pid, int seconds) {
    RunSettings settings;
    settings.wait_pid = pid;
    settings.wait_seconds = seconds;
    window.SetRunSettings(settings);
  }
  // Ticks until the run shows that it waits (or ends, or a generous count
  // of ticks has passed).
  void TickUntilWaiting() {
    for (int ticks = 0; !window.Ended() && ticks < 1000 && !Waiting(); ++ticks) Tick();
  }
  void Tick() {
    // Calls one handler at most, Timer2's first if both timers are on. With neither on it does
    // nothing, and the callers' limit of 1000 ticks ends their loops.
    if (view.timer2) {
      window.Timer2_Timer();
    } else if (view.timer1) {
      window.Timer1_Timer();
    }
  }
  // The label must begin with the waiting text; finding it further on does not count.
  bool Waiting() { return view.labels[MainLabel::lbprogress].find("正在等待进程") == 0; }
  int TickToEnd() {
    for (int ticks = 0; !window.Ended() && ticks < 1000; ++ticks) Tick();
    return window.ExitStatus();
  }
};

TEST_F(WaitingRun, DownloadsWhileTheProcessRunsAndInstallsOnceItHasEnded) {
  program.Write(u"app.bin", "old");
  PublishManifest({Publish(u"", u"app.bin", "new"), Publish(u"\\data", u"new.txt", "added")});
  HeldProcess application;
  ASSERT_GT(application.Pid(), 0);
  // An hour is far longer than the test takes, so only the end of the process can finish the wait.
  WaitFor(application.Pid(), 3600);
  window.Form_Load();
  TickUntilWaiting();
  ASSERT_TRUE(Waiting()) << ::testing::PrintToString(view.events);
  EXPECT_EQ(view.labels[MainLabel::lbprogress],
            "正在等待进程 " + std::to_string(application.Pid()) + " 退出,之后安装更新...");
  EXPECT_EQ(program.Read(u"updatesoftranddict\\app.bin"), "new") << "the download went ahead";
  EXPECT_EQ(program.Read(u"updatesoftranddict\\data\\new.txt"), "added");
  // Further ticks must change nothing: the new files stay in the staging folder, and the program
  // folder keeps its old file and its update.txt.
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_FALSE(window.Ended());
  EXPECT_EQ(program.Read(u"app.bin"), "old");
  EXPECT_FALSE(PathExists(program / u"data\\new.txt"));
  EXPECT_TRUE(PathExists(program / u"update.txt"));

  application.LetEnd();
  EXPECT_EQ(TickToEnd(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.bin"), "new");
  EXPECT_EQ(program.Read(u"data\\new.txt"), "added");
}

// Making an install cut short whole changes program files: it waits too,
// and the manifest stage after it (the entries are checked against a
// whole folder).
TEST_F(WaitingRun, AnInstallCutShortIsMadeWholeOnlyOnceTheProcessHasEnded) {
  const UpdateEntry entry = Publish(u"", u"app.bin", "new");
  PublishManifest({entry});
  // The staged file and a journal marked ready form the state of an install that was cut short.
  // The journal entry uses the checksum of the published file, so the two agree.
  program.Write(u"updatesoftranddict\\app.bin", "new");
  InstallJournal journal;
  journal.mark = u"0123456789abcdef";
  journal.files.push_back({u"\\app.bin", entry.crc32, false});
  journal.ready = true;
  const std::u16string journal_path = program / u"updatesoftranddict\\.journal";
  WriteJournal(journal_path, journal);
  HeldProcess application;
  ASSERT_GT(application.Pid(), 0);
  WaitFor(application.Pid(), 3600);
  window.Form_Load();
  TickUntilWaiting();
  ASSERT_TRUE(Waiting());
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_TRUE(view.timer1);
  EXPECT_TRUE(PathExists(journal_path));
  EXPECT_FALSE(PathExists(program / u"app.bin"));
  // The manifest has not been asked for yet, which shows that the unfinished install is dealt with
  // before any fetch.
  EXPECT_EQ(Hits("up/upinfor.html"), 0);

  application.LetEnd();
  EXPECT_EQ(TickToEnd(), kExitCompleted);
  EXPECT_FALSE(PathExists(journal_path));
  EXPECT_EQ(program.Read(u"app.bin"), "new");
}

TEST_F(WaitingRun, TimeUpEndsWithTheFailureQuestionAndInstallsNothing) {
  program.Write(u"app.bin", "old");
  PublishManifest({Publish(u"", u"app.bin", "new")});
  // The test waits for its own process, which cannot end during the test; with 0 seconds allowed,
  // the time is up at once.
  WaitFor(::getpid(), 0);
  EXPECT_EQ(Run(), kExitFailed);
  const std::string reason = "进程 " + std::to_string(::getpid()) + " 在 0 秒内没有退出,未安装任何文件";
  EXPECT_THAT(Messages(), ::testing::ElementsAre("question:更新遇到问题" + kQuestionTail + reason, "end:1"));
  EXPECT_THAT(view.failure_details, ::testing::ElementsAre(reason));
  EXPECT_EQ(program.Read(u"app.bin"), "old");
  EXPECT_TRUE(PathExists(program / u"update.txt"));
  EXPECT_EQ(program.Read(u"updatesoftranddict\\app.bin"), "new") << "staged for the next run";
}

TEST_F(WaitingRun, AProcessAlreadyGoneIsNotWaitedFor) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  // Reaping the child here frees its id, so this is a process that no longer exists, unlike the
  // zombie that LetEnd leaves.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  program.Write(u"app.bin", "old");
  PublishManifest({Publish(u"", u"app.bin", "new")});
  // With 0 seconds allowed, any wait would fail the run, so completing shows that there was none.
  WaitFor(gone, 0);
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.bin"), "new");
  for (const auto& event : view.events) EXPECT_THAT(event, ::testing::Not(HasSubstr("正在等待进程")));
}

TEST_F(WaitingRun, EveryFileCurrentStillWaitsBeforeUpdateTxtGoes) {
  program.Write(u"app.bin", "same");
  PublishManifest({Publish(u"", u"app.bin", "same")});
  // As above, the wait is bound to fail, so kExitFailed shows that the run did reach it.
  WaitFor(::getpid(), 0);
  // Every file is current: the install moves nothing, yet it is the step
  // that changes program files (update.txt goes), so it waits as well.
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_TRUE(PathExists(program / u"update.txt"));
}

}  // namespace
}  // namespace update::run_test
