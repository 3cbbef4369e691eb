// The application's exit and restart: `update --wait-pid PID` changes no
// program file while that process runs, and `--then-run FILE -- ARGS`
// starts the application again however the run ended. Runs against the
// Linux build and, under Wine, against update.exe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/recording_program.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ProcessResult;

// Under Wine (./dev test windows) the programs are Windows programs.
bool UnderWine() { return std::getenv("UPDATE_EXE") != nullptr; }

// A program that records each of its starts (testing/recording_program.h),
// placed at `path` without its extension.
std::string PlaceRecordingProgram(const std::string& path) {
  // The two platforms return different paths: the Linux script sits at `path` itself, the Windows
  // copy at `path` plus ".exe". Callers must start and await the returned path, not the one they
  // passed in.
  if (!UnderWine()) {
    testing::WriteRecordingScript(path);
    return path;
  }
  // Two parent_path() calls climb from the file to the folder above its own: /b/win/update.exe
  // gives /b/update_test_child.exe.
  const fs::path child = fs::path(std::getenv("UPDATE_EXE")).parent_path().parent_path() / "update_test_child.exe";
  // copy_file without options throws when the target exists, so a path can be used once per
  // folder.
  fs::copy_file(child, path + ".exe");
  return path + ".exe";
}

// The working folder a program started in `folder` reports.
std::string AsItsWorkingFolder(const std::string& folder) {
  if (!UnderWine()) return folder;
  // Wine maps drive Z: to the Unix root, so /tmp/t/app is reported as Z:\tmp\t\app.
  std::string windows = "Z:" + folder;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// A program folder whose app.bin has a newer version published on nginx.
class ExitAndRestartE2e : public ::testing::Test {
 protected:
  // The order matters: the site's files must exist before PublishFolder runs, and the server must
  // exist before its address can go into the manifest and update.txt.
  void SetUp() override {
    fs::create_directories(program);
    fs::create_directories(site);
    testing::WriteFile(program + "/app.bin", "version 1");
    testing::WriteFile(site + "/app.bin", "version 2");
    nginx = std::make_unique<testing::NginxServer>(site);
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.auto_ = u"yes";
    testing::PublishFolder(CorePath(site), FromUtf8(nginx->Url("")), header);
    testing::WriteFile(program + "/update.txt", nginx->Url("/upinfor.html") + "\r\n");
  }

  std::vector<std::string> UpdateArgs(const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = {testing::UpdateBinary(), "--json", "--answer", "yes", "--program-folder",
                                     program};
    // The extra arguments go last because a "--" among them hands everything after it to the
    // restarted program; an option of update appended later would be lost to that program.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  ProcessResult RunUpdate(const std::vector<std::string>& extra) const {
    // No PATH: nothing the run might open can start.
    return testing::RunProcess(UpdateArgs(extra), false, {{"PATH", "/nonexistent"}});
  }

  // A process standing for the application, and its id as update sees it.
  struct Application {
    std::unique_ptr<testing::BackgroundProcess> process;
    std::string pid;
  };
  Application StartApplication() {
    Application app;
    if (!UnderWine()) {
      // The sleep of 600 seconds outlasts the two waits of 120 seconds in these tests, so the
      // process ends when its owner is destroyed and not by itself.
      app.process = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{"/bin/sleep", "600"});
      app.pid = std::to_string(app.process->Pid());
      return app;
    }
    const std::string helper = PlaceRecordingProgram(work.Native() + "/application");
    app.process = std::make_unique<testing::BackgroundProcess>(
        std::vector<std::string>{std::getenv("UPDATE_WINE_RUN"), std::getenv("WINEPREFIX"), helper, "--sleep"});
    // Its Windows process id, once it runs for sure.
    if (const auto recorded = testing::AwaitRecording(helper)) app.pid = recorded->pid;
    // Under Wine the pid is still empty here if no recording arrived, so tests assert on it before
    // passing it to --wait-pid.
    return app;
  }

  // Declared first because the initializers of program and site read it. Members are destroyed in
  // reverse, so nginx goes before the folder it serves.
  testing::TempFolder work;
  const std::string program = work.Native() + "/app";
  const std::string site = work.Native() + "/site";
  std::unique_ptr<testing::NginxServer> nginx;
};

// exit_status does double duty: it selects how the test spoils the setup, and it is the status
// expected from the run.
struct EndCase {
  const char* name;
  int exit_status;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ThenRunAfterEveryEnd : public ExitAndRestartE2e, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ThenRunAfterEveryEnd, StartsTheProgramInTheProgramFolderWithItsArguments) {
  const EndCase& c = GetParam();
  // Status 1 comes from a manifest address the server has no file for, status 3 from having no
  // update.txt at all; for 0 the setup stays as it is.
  if (c.exit_status == 1) testing::WriteFile(program + "/update.txt", nginx->Url("/missing.html"));
  if (c.exit_status == 3) fs::remove(program + "/update.txt");
  const std::string started = PlaceRecordingProgram(program + "/restart");
  // Only the bare file name is passed, while the recording is awaited at the full path, which
  // shows that the copy in the program folder was the one started.
  const std::string given = fs::path(started).filename().string();

  // Each argument is one that careless quoting would damage: a space, quotes, an empty string,
  // non-ASCII text. The last is an option of update itself, which after "--" must reach the
  // program untouched.
  const ProcessResult run = RunUpdate({"--then-run", given, "--", "a b", "say \"hi\"", "", "中文", "--json"});
  EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
  const auto lines = testing::Lines(run.out);
  // Must be fatal: with fewer than two lines, the index size() - 2 below would wrap round and read
  // out of bounds.
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines.back(), "{\"event\":\"end\",\"exit\":" + std::to_string(c.exit_status) + "}");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("\"event\":\"end\"") != std::string::npos; }),
            1);
  EXPECT_THAT(lines[lines.size() - 2], ::testing::StartsWith("{\"event\":\"start\",\"target\":\""));
  EXPECT_THAT(lines[lines.size() - 2], ::testing::EndsWith(given + "\"}"));
  // Equal first and last positions mean the name occurs once, so the line cannot hold two targets
  // joined together.
  EXPECT_EQ(lines[lines.size() - 2].find("restart"), lines[lines.size() - 2].rfind("restart")) << "one target";

  // The started program runs on its own and may record itself only after update has returned,
  // hence the wait.
  const auto recorded = testing::AwaitRecording(started);
  ASSERT_TRUE(recorded) << "the program was not started";
  EXPECT_EQ(recorded->args, (std::vector<std::string>{"a b", "say \"hi\"", "", "中文", "--json"}));
  EXPECT_EQ(recorded->cwd, AsItsWorkingFolder(program));
  if (!UnderWine()) {
    EXPECT_EQ(recorded->stdout_target, "/dev/null") << "not the JSON stream";
  }
  // AwaitRecording shows at least one start; the count rules out a second one recorded by now.
  EXPECT_EQ(testing::Recordings(started).size(), 1u) << "started once";
  EXPECT_EQ(testing::ReadFile(program + "/app.bin"), c.exit_status == 0 ? "version 2" : "version 1");
}

INSTANTIATE_TEST_SUITE_P(ExitAndRestartE2e, ThenRunAfterEveryEnd,
                         ::testing::Values(EndCase{"Success", 0}, EndCase{"Failure", 1},
                                           EndCase{"NothingToUpdate", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitAndRestartE2e, AProgramThatCannotStartIsSaidAndTheRunEndsAsItWould) {
  // Status 0 is expected although the start fails, because the update itself succeeded and a
  // failed restart does not change the result.
  const ProcessResult run = RunUpdate({"--then-run", "no-such-program.exe"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"text\":\"无法启动程序:"));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("\"event\":\"start\"")));
  EXPECT_THAT(run.err, HasSubstr("无法启动程序:"));
  EXPECT_EQ(testing::ReadFile(program + "/app.bin"), "version 2");
}

TEST_F(ExitAndRestartE2e, WaitsForTheApplicationToEndBeforeInstalling) {
  Application app = StartApplication();
  ASSERT_FALSE(app.pid.empty());
  // Run in the background so the folder can be inspected while update waits. Its limit of 600
  // seconds is well above the polling limit, so a time-out cannot be mistaken for the
  // application's end.
  testing::BackgroundProcess update(UpdateArgs({"--wait-pid", app.pid, "--wait-seconds", "600"}),
                                    {{"PATH", "/nonexistent"}});
  // The state the run waits in: downloaded, staged, nothing installed.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Also stops when update ends early or after 120 seconds; the assertion that follows then fails
  // and shows the output so far.
  while (update.Output().find("正在等待进程 " + app.pid) == std::string::npos && update.Running() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_THAT(update.Output(), HasSubstr("{\"event\":\"label\",\"name\":\"lbprogress\",\"text\":\"正在等待进程 " +
                                         app.pid + " 退出,之后安装更新...\"}"));
  EXPECT_EQ(testing::ReadFile(program + "/updatesoftranddict/app.bin"), "version 2") << "staged meanwhile";
  EXPECT_EQ(testing::ReadFile(program + "/app.bin"), "version 1");
  EXPECT_TRUE(fs::exists(program + "/update.txt"));
  EXPECT_TRUE(update.Running());

  // Destroying the owner kills the process, which is the event update is waiting for.
  app.process.reset();  // the application ends
  EXPECT_EQ(update.Wait(120), 0) << update.Output();
  EXPECT_EQ(testing::ReadFile(program + "/app.bin"), "version 2");
  EXPECT_FALSE(fs::exists(program + "/update.txt"));
}

TEST_F(ExitAndRestartE2e, AnApplicationStillRunningWhenTheTimeIsUpEndsTheRunWithNothingInstalled) {
  Application app = StartApplication();
  ASSERT_FALSE(app.pid.empty());
  const std::string restart = PlaceRecordingProgram(program + "/restart");
  // With a limit of 0 seconds the wait fails while the application, held by `app` until the test
  // returns, is still running.
  const ProcessResult run = RunUpdate({"--wait-pid", app.pid, "--wait-seconds", "0", "--then-run",
                                       fs::path(restart).filename().string()});
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  const std::string reason = "进程 " + app.pid + " 在 0 秒内没有退出,未安装任何文件";
  EXPECT_THAT(run.out, HasSubstr("\"answer\":\"yes\",\"detail\":\"" + reason + "\"}"));
  EXPECT_EQ(testing::ReadFile(program + "/app.bin"), "version 1");
  // The download stage had finished before the wait, so its files stay staged even though nothing
  // was installed.
  EXPECT_EQ(testing::ReadFile(program + "/updatesoftranddict/app.bin"), "version 2") << "kept for the next run";
  EXPECT_TRUE(fs::exists(program + "/update.txt"));
  EXPECT_TRUE(testing::AwaitRecording(restart)) << "the application is started again after a failure too";
}

}  // namespace
}  // namespace update
