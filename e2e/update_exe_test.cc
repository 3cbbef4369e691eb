// update.exe under Wine replacing itself: a running executable cannot be
// overwritten on Windows, so the install moves it aside, puts the new one in
// its place, and the next start removes the copy moved aside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ProcessResult;

// Files in the folder whose names hold what an install gives a copy moved aside.
std::vector<std::string> MovedAside(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".old~") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(UpdateExeE2e, ReplacesItselfWhileRunningAndTheNewOneStarts) {
  const char* exe = std::getenv("UPDATE_EXE");
  const char* wine_run = std::getenv("UPDATE_WINE_RUN");
  const char* prefix = std::getenv("WINEPREFIX");
  if (!exe || !wine_run || !prefix) GTEST_SKIP() << "drives update.exe under Wine (./dev test windows)";

  testing::TempFolder work;
  const std::string program = work.Native() + "/app";
  const std::string site = work.Native() + "/site";
  fs::create_directories(program);
  fs::create_directories(site);
  fs::copy_file(exe, program + "/update.exe");
  // The next version: the same program with bytes after its end, which a
  // PE file carries without a change in what it does.
  const std::string changed = testing::ReadFile(exe) + "appended by the next version";
  testing::WriteFile(site + "/update.exe", changed);
  testing::WriteFile(site + "/readme.txt", "1.2");

  testing::NginxServer nginx(site);
  ManifestSource header;
  header.version = u"1";
  header.title = u"更新为1.2版本";
  header.auto_ = u"yes";
  testing::PublishFolder(CorePath(site), FromUtf8(nginx.Url("")), header);
  testing::WriteFile(program + "/update.txt", nginx.Url("/upinfor.html") + "\r\n");

  auto run_update = [&] {
    return testing::RunProcess({wine_run, prefix, program + "/update.exe", "--json", "--answer", "yes"}, false,
                               {{"PATH", "/nonexistent"}});
  };
  const ProcessResult run = run_update();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(program + "/update.exe"), changed);
  EXPECT_EQ(testing::ReadFile(program + "/readme.txt"), "1.2");
  EXPECT_EQ(MovedAside(program).size(), 1u) << "the running copy was moved aside";

  const ProcessResult next = run_update();
  EXPECT_EQ(next.exit_status, 3) << next.out << next.err;
  EXPECT_THAT(next.out, HasSubstr("无更新"));
  EXPECT_TRUE(MovedAside(program).empty()) << "the copy moved aside is removed at the next start";
}

}  // namespace
}  // namespace update
