// The terminal face as a person meets it: the built `update --headless` in a
// tmux session, against nginx serving slowly enough to watch the download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/files.h"
#include "testing/update_binary.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::NginxServer;
using testing::ProcessResult;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

constexpr char kTmux[] = "/usr/bin/tmux";
constexpr auto kBound = std::chrono::seconds(60);

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
  return bytes;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A tmux server of the test's own (private socket), killed with the fixture
// whatever the test's outcome, and the update run's folders.
class TerminalE2e : public ::testing::Test {
 protected:
  TerminalE2e() {
    static std::atomic<int> sessions{0};
    socket_ = "update-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  }
  ~TerminalE2e() override {
    (void)Tmux({"kill-server"});
    // tmux leaves its socket behind; it lies where tmux puts a -L socket.
    const char* dir = std::getenv("TMUX_TMPDIR");
    std::error_code ignored;
    std::filesystem::remove(std::string(dir && *dir ? dir : "/tmp") + "/tmux-" + std::to_string(::getuid()) + "/" +
                                socket_,
                            ignored);
  }

  ProcessResult Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {kTmux, "-L", socket_, "-f", "/dev/null"});
    const char* path = std::getenv("PATH");
    // The server takes its environment from its first client: the session
    // finds the stand-in opener first on its PATH, renders UTF-8 and may use
    // colours.
    return testing::RunProcess(args, false,
                               {{"PATH", Bin() + ":" + (path ? path : "/usr/bin:/bin")},
                                {"LC_ALL", "C.UTF-8"},
                                {"NO_COLOR", ""},
                                {"TMUX", ""}});
  }
  std::string Screen(bool escapes = false) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "run"};
    if (escapes) args.push_back("-e");
    return Tmux(args).out;
  }
  // Polls until `done` holds; false when it did not within the bound.
  static bool WaitFor(const std::function<bool()>& done) {
    for (const auto deadline = std::chrono::steady_clock::now() + kBound;
         std::chrono::steady_clock::now() < deadline;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  std::string Program() const { return work_.Native() + "/app"; }
  std::string Site() const { return work_.Native() + "/site"; }
  std::string Bin() const { return work_.Native() + "/bin"; }
  std::string Opened() const { return work_.Native() + "/opened"; }
  std::string Status() const { return work_.Native() + "/status"; }

  TempFolder work_;
  std::string socket_;
};

TEST_F(TerminalE2e, ProgressBarAndQuestionRenderAndTheTypedAnswerIsTaken) {
  ASSERT_EQ(::access(kTmux, X_OK), 0) << kTmux
                                      << " is missing: install the Debian package tmux (./dev build does)";
  // The browser's stand-in records what it was asked to open.
  WriteFile(Bin() + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Opened() + "'\n");
  ::chmod((Bin() + "/xdg-open").c_str(), 0755);

  // a.bin is installed already; b.bin changes on the server after publishing,
  // so the run ends in the question once it has fetched it; c.bin may be
  // fetched ahead but is never installed. 256 KiB at 64 KiB a second: the
  // download takes some seconds.
  const std::string current = "installed and current";
  WriteFile(Program() + "/a.bin", current);
  WriteFile(Site() + "/a.bin", current);
  WriteFile(Site() + "/b.bin", Bytes(256 << 10, 1));
  WriteFile(Site() + "/c.bin", "third");
  NginxServer nginx(Site(), "limit_rate 64k;");
  ManifestSource header;
  header.version = u"1";
  header.title = u"更新为1.2版本";
  header.infor = u"修正了一些问题";
  header.msg = u"欢迎使用新版本";
  header.patchurl = u"http://example.com/patch.zip";
  header.auto_ = u"yes";
  testing::PublishFolder(CorePath(Site()), FromUtf8(nginx.Url("")), header);
  WriteFile(Site() + "/b.bin", Bytes(256 << 10, 2));
  WriteFile(Program() + "/update.txt", nginx.Url("/upinfor.html") + "\r\n");

  // The exit status goes to a file: tmux's own record of it can be lost
  // (its utmp helper sets SIGCHLD to default while the pane ends).
  // The pane stays after the run, for the last look at the screen.
  const ProcessResult started =
      Tmux({"set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d", "-s", "run", "-x", "120", "-y",
            "30", "/bin/sh", "-c", "\"$0\" --headless --program-folder \"$1\"; echo $? > \"$2\"", testing::UpdateBinary(),
            Program(), Status()});
  ASSERT_EQ(started.exit_status, 0) << started.err;

  const std::string prompt = "请选择 是/否 (y/n):";
  ASSERT_TRUE(WaitFor([&] { return Screen().find(prompt) != std::string::npos; })) << Screen();
  const std::string screen = Screen();
  EXPECT_THAT(screen, HasSubstr("== 自动更新 ==\n标题: 更新为1.2版本\n说明: 修正了一些问题\n"));
  // One progress line, redrawn in place from entry to entry, kept with what
  // the long download came to.
  std::vector<std::string> progress;
  for (const std::string& line : LinesOf(screen)) {
    if (line.rfind("进度:", 0) == 0) progress.push_back(line);
  }
  ASSERT_EQ(progress.size(), 1u) << screen;
  EXPECT_THAT(progress[0],
              MatchesRegex("进度:2/3 \\[#{16}\\.{8}\\]  b\\.bin  256\\.0 KiB/256\\.0 KiB  [0-9.]+ [KMG]?i?B/s *"))
      << screen;
  // The question, its reason on a line of its own, then the prompt.
  EXPECT_THAT(screen, ContainsRegex("\n未更新缓存,重新运行update.exe,请选'是';手动下载更新包,请选'否';\n"
                                    "原因: b\\.bin: 应为 CRC-32 [0-9A-F]{8},实际为 [0-9A-F]{8}\n" +
                                    std::string("请选择 是/否 \\(y/n\\):")));
  EXPECT_THAT(Screen(true), HasSubstr("\x1b[")) << "no colours on a terminal";

  ASSERT_EQ(Tmux({"send-keys", "-t", "run", "-l", "否"}).exit_status, 0);
  ASSERT_EQ(Tmux({"send-keys", "-t", "run", "Enter"}).exit_status, 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(Status()).ends_with('\n'); })) << Screen();
  EXPECT_EQ(ReadFile(Status()), "1\n") << Screen();
  EXPECT_THAT(Screen(), HasSubstr(prompt + " 否\n打开: http://example.com/patch.zip\n"));
  EXPECT_TRUE(WaitFor([&] { return ReadFile(Opened()) == "http://example.com/patch.zip\n"; }))
      << ReadFile(Opened());
  EXPECT_FALSE(std::filesystem::exists(Program() + "/c.bin"));
  EXPECT_TRUE(std::filesystem::exists(Program() + "/update.txt"));
}

}  // namespace
}  // namespace update
