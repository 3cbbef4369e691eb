// update.exe under Wine meeting a file that another program holds open
// without sharing (testing/file_holder.exe): the install waits for it, and
// when it is not let go in time, undoes itself and names the file. Wine's
// Restart Manager names no holder, so the holder's name is not asked for
// here (updater/install_transaction_win_test.cc has it from a fake).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::BackgroundProcess;

// A path as a Windows program reads it: Wine's drive Z: is the root.
std::string WindowsPath(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    contents[item.path().string()] = item.is_directory() ? "/" : testing::ReadFile(item.path().string());
  }
  return contents;
}

// Polls until `ready` holds while `process` runs; false when it ended first
// or the bound passed.
bool WaitUntil(BackgroundProcess& process, const std::function<bool()>& ready) {
  for (int polls = 0; polls < 6000; ++polls) {
    if (ready()) return true;
    if (!process.Running()) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class LockedFileE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("UPDATE_EXE");
    wine_run_ = std::getenv("UPDATE_WINE_RUN") ? std::getenv("UPDATE_WINE_RUN") : "";
    prefix_ = std::getenv("WINEPREFIX") ? std::getenv("WINEPREFIX") : "";
    if (!exe || wine_run_.empty() || prefix_.empty()) GTEST_SKIP() << "drives update.exe under Wine (./dev test windows)";
    // Built beside update.exe: <build>/app/update.exe, <build>/testing/file_holder.exe.
    holder_exe_ = (fs::path(exe).parent_path().parent_path() / "testing" / "file_holder.exe").string();
    fs::create_directories(Program());
    fs::create_directories(Site());
    testing::WriteFile(Program() + "/app.dll", "old app");
    testing::WriteFile(Program() + "/readme.txt", "1.0");
    testing::WriteFile(Site() + "/app.dll", "new app");
    testing::WriteFile(Site() + "/readme.txt", "1.2");
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.patchurl = u"http://example.com/patch.zip";
    header.auto_ = u"yes";
    testing::PublishFolder(CorePath(Site()), FromUtf8(nginx_.Url("")), header);
    testing::WriteFile(Program() + "/update.txt", nginx_.Url("/upinfor.html") + "\r\n");
  }

  std::string Program() const { return work_.Native() + "/app"; }
  std::string Site() const { return work_.Native() + "/site"; }
  std::string Held() const { return work_.Native() + "/held"; }
  std::string Release() const { return work_.Native() + "/release"; }

  // file_holder.exe holding app.dll, once it says so.
  std::unique_ptr<BackgroundProcess> HoldAppDll() {
    auto holder = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        wine_run_, prefix_, holder_exe_, WindowsPath(Program() + "/app.dll"), WindowsPath(Held()),
        WindowsPath(Release())});
    EXPECT_TRUE(WaitUntil(*holder, [&] { return fs::exists(Held()); })) << holder->Output();
    return holder;
  }
  void LetGo(BackgroundProcess& holder) {
    testing::WriteFile(Release(), "");
    EXPECT_EQ(holder.Wait(60), 0) << holder.Output();
  }
  std::unique_ptr<BackgroundProcess> StartUpdate() {
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{testing::UpdateBinary(), "--json", "--program-folder", Program(), "--answer", "yes"},
        std::vector<std::pair<std::string, std::string>>{{"PATH", "/nonexistent"}});
  }
  static bool Waiting(const BackgroundProcess& run) { return run.Output().find("稍候重试") != std::string::npos; }

  testing::TempFolder work_;
  testing::NginxServer nginx_{work_.Native() + "/site"};
  std::string wine_run_;
  std::string prefix_;
  std::string holder_exe_;
};

TEST_F(LockedFileE2e, AFileLetGoWhileTheInstallWaitsIsReplaced) {
  auto holder = HoldAppDll();
  ASSERT_TRUE(fs::exists(Held()));
  auto run = StartUpdate();
  ASSERT_TRUE(WaitUntil(*run, [&] { return Waiting(*run); })) << run->Output();
  LetGo(*holder);
  EXPECT_EQ(run->Wait(120), 0) << run->Output();
  EXPECT_EQ(testing::ReadFile(Program() + "/app.dll"), "new app");
  EXPECT_EQ(testing::ReadFile(Program() + "/readme.txt"), "1.2");
  EXPECT_FALSE(fs::exists(Program() + "/update.txt"));
}

TEST_F(LockedFileE2e, AFileHeldPastTheWaitUndoesTheInstallNamingIt) {
  auto holder = HoldAppDll();
  ASSERT_TRUE(fs::exists(Held()));
  const auto before = Contents(Program());
  auto run = StartUpdate();
  EXPECT_EQ(run->Wait(120), 1) << run->Output();
  EXPECT_TRUE(Waiting(*run)) << "the install waited before it gave up";
  const std::string output = run->Output();
  EXPECT_THAT(output, HasSubstr(R"("event":"question","text":"更新遇到问题)"));
  EXPECT_THAT(output, HasSubstr(R"("detail":"文件正在被另一个程序使用: )"));
  EXPECT_THAT(output, HasSubstr(R"(app\\app.dll")")) << "the detail names the held file";
  LetGo(*holder);
  // The staged files wait in the staging folder for the next run; the
  // rest of the program folder is as it was, byte for byte.
  auto after = Contents(Program());
  std::erase_if(after, [&](const auto& item) { return item.first.starts_with(Program() + "/updatesoftranddict"); });
  EXPECT_EQ(after, before);
  EXPECT_EQ(testing::ReadFile(Program() + "/updatesoftranddict/app.dll"), "new app");
}

}  // namespace
}  // namespace update
