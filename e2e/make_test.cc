// `update --make` publishes a folder; nginx serves it; `update` installs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/file_system.h"
#include "testing/files.h"
#include "testing/update_binary.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::NginxServer;
using testing::ProcessResult;
using testing::RunProcess;
using testing::Lines;
using testing::TempFolder;

void Write(const std::string& path, const std::string& bytes) { testing::WriteFile(path, bytes); }
std::string Read(const std::string& path) { return testing::ReadFile(path); }

TEST(MakeE2e, PublishedFolderBringsAnotherProgramFolderUpToDate) {
  TempFolder work;
  const std::string maintainer = work.Native() + "/maintainer";
  const std::string source = maintainer + "/放要更新的文件";
  const std::string program = work.Native() + "/app";
  Write(source + "/app.bin", "version 1.2");
  Write(source + "/data/img/logo.png", "logo");
  Write(source + "/说明.txt", "中文文件名");
  Write(program + "/app.bin", "version 1.0");
  NginxServer nginx(source);

  const ProcessResult make = RunProcess({testing::UpdateBinary(), "--make", "--program-folder", maintainer, "--json",
                                         "--url", nginx.Url(""), "--title", "更新到1.2", "--msg", "谢谢"});
  EXPECT_EQ(make.exit_status, 0) << make.out << make.err;
  EXPECT_THAT(Lines(make.out), ElementsAre(R"({"event":"message","text":"完毕"})", R"({"event":"end","exit":0})"));
  ASSERT_TRUE(std::filesystem::exists(source + "/upinfor.html"));

  Write(program + "/update.txt", nginx.Url("/upinfor.html"));
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--json", "--program-folder", program});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(Lines(run.out), ::testing::Contains(R"({"event":"label","name":"lbtitle","text":"更新到1.2"})"));
  for (const char* file : {"app.bin", "data/img/logo.png", "说明.txt"}) {
    EXPECT_EQ(Read(program + "/" + file), Read(source + "/" + file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(program + "/upinfor.html"));
  EXPECT_FALSE(std::filesystem::exists(program + "/update.txt"));
}

// Names whose characters a URL, the server or the page reader would take for
// something else. `windows`: the name exists on Windows too.
struct OddName {
  const char* relative;
  bool windows;
};
constexpr OddName kOddNames[] = {
    {"C#.dll", true},             // '#' starts a fragment
    {"what?.txt", false},         // '?' starts a query
    {"100%.txt", true},           // a bare '%': nginx answers 400
    {"pct%20x.txt", true},        // decoded by the server into "pct x.txt"
    {"a&b.txt", true},
    {"a b.txt", true},
    {"强制.txt", true},           // the agent takes this word out of every address
    {"x&#65;.txt", true},         // a character reference to the page reader
    {"k<!--/m-->.txt", false},    // a comment to the page reader
    {"data#1/v[2] {3}.txt", true},
    {"q\"u'o`te^|.txt", false},
    {"u00e9/f.txt", true},        // after the path's "\", an escape to the page reader
    {"tab\tline\nfeed.txt", false},
};

constexpr const char* kSourceFolderEncoded = "/%E6%94%BE%E8%A6%81%E6%9B%B4%E6%96%B0%E7%9A%84%E6%96%87%E4%BB%B6";

TEST(MakeE2e, NamesAnAddressWouldMisreadAreFetchedFromTheirOwnFiles) {
  TempFolder work;
  const std::string site = work.Native() + "/site";
  std::filesystem::create_directories(site);
  NginxServer nginx(site);
  const bool wine = std::getenv("UPDATE_EXE") != nullptr;
  int row = 0;
  for (const OddName& name : kOddNames) {
    if (wine && !name.windows) continue;
    SCOPED_TRACE(name.relative);
    // A maintainer's folder of its own per name, below what nginx serves.
    const std::string number = std::to_string(row++);
    const std::string maintainer = site + "/" + number;
    const std::string source = maintainer + "/放要更新的文件";
    const std::string program = work.Native() + "/app" + number;
    const std::string bytes = std::string("the bytes of ") + name.relative;
    Write(source + "/" + name.relative, bytes);
    Write(program + "/keep.txt", "");

    const ProcessResult make =
        RunProcess({testing::UpdateBinary(), "--make", "--program-folder", maintainer, "--json", "--url",
                    nginx.Url("/" + number + "/放要更新的文件")});
    ASSERT_EQ(make.exit_status, 0) << make.out << make.err;

    // update.txt is GBK: the folder's name goes in percent-encoded.
    Write(program + "/update.txt", nginx.Url("/" + number + kSourceFolderEncoded + "/upinfor.html"));
    const ProcessResult run = RunProcess({testing::UpdateBinary(), "--json", "--program-folder", program});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(Read(program + "/" + name.relative), bytes);
  }
}

// A name the updater refuses, and what the maker cannot read, end the make
// as failures naming them: never "完毕" for a page that cannot work.
TEST(MakeE2e, WhatNoPageCanServeFailsTheMakeNamingIt) {
  if (std::getenv("UPDATE_EXE") != nullptr) GTEST_SKIP() << "names and pipes of POSIX folders";
  for (const char* name : {"a\\b.txt", "c:d.txt", "pipe"}) {
    SCOPED_TRACE(name);
    TempFolder work;
    const std::string source = work.Native() + "/放要更新的文件";
    Write(source + "/app.bin", "x");
    if (std::string(name) == "pipe") {
      ASSERT_EQ(::mkfifo((source + "/pipe").c_str(), 0600), 0);
    } else {
      Write(source + "/" + name, "x");
    }
    // Signed: a pipe read for its digest would hold the make for ever.
    const std::string key = work.Native() + "/k.key";
    ASSERT_EQ(RunProcess({testing::UpdateBinary(), "--keygen", "--key", key}).exit_status, 0);
    const ProcessResult make = RunProcess({testing::UpdateBinary(), "--make", "--url", "http://h/app",
                                           "--program-folder", work.Native(), "--sign", key});
    EXPECT_EQ(make.exit_status, 1) << make.out << make.err;
    EXPECT_THAT(make.out, StartsWith("制作失败: "));
    EXPECT_THAT(make.out, HasSubstr(source + "/" + name));
    EXPECT_THAT(make.out, Not(HasSubstr("完毕")));
    EXPECT_FALSE(std::filesystem::exists(source + "/upinfor.html"));
  }
}

// --previous: the patch goes into the folder published with the page, where
// the page's address leads; --json tells each patch as it is made. A program
// folder holding the earlier release fetches the patch, not the file.
TEST(MakeE2e, EarlierReleaseGetsAPatchPublishedWithThePageAndFetchedInstead) {
  TempFolder work;
  const std::string source = work.Native() + "/maintainer/放要更新的文件";
  const std::string earlier = work.Native() + "/releases/1.1";
  const std::string program = work.Native() + "/app";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the program\n";
  for (const std::string& folder : {earlier, program}) {
    Write(folder + "/data/app.bin", text);
    Write(folder + "/same.txt", "unchanged");
  }
  Write(source + "/data/app.bin", text + "a line of 1.2\n");
  Write(source + "/same.txt", "unchanged");
  NginxServer nginx(source);
  const ProcessResult make =
      RunProcess({testing::UpdateBinary(), "--make", "--program-folder", work.Native() + "/maintainer", "--json",
                  "--url", nginx.Url(""), "--previous", earlier, "--patch-level", "3"});
  EXPECT_EQ(make.exit_status, 0) << make.out << make.err;
  const std::vector<std::string> events = Lines(make.out);
  ASSERT_EQ(events.size(), 3u) << make.out;
  EXPECT_THAT(events[0], StartsWith(R"({"event":"patching","number":1,"count":1,"file":"data)"));
  EXPECT_THAT(events[0], HasSubstr(R"(app.bin","done":0,"size":)" + std::to_string(text.size() + 14) + "}"));
  EXPECT_EQ(events[1], R"({"event":"message","text":"完毕"})");
  EXPECT_EQ(events[2], R"({"event":"end","exit":0})");

  const std::string page = Read(source + "/upinfor.html");
  const std::string address = nginx.Url("/.update-patches/data/");
  const std::size_t at = page.find("<address>" + address);
  ASSERT_NE(at, std::string::npos) << page;
  const std::size_t name_at = at + 9 + address.size();
  const std::string patch = page.substr(name_at, page.find("</address>", at) - name_at);
  EXPECT_THAT(patch, ::testing::MatchesRegex("app\\.bin\\.[0-9a-f]{16}\\.patch"));
  EXPECT_TRUE(std::filesystem::is_regular_file(source + "/.update-patches/data/" + patch)) << patch;
  EXPECT_EQ(page.find("<patch>"), page.rfind("<patch>")) << "none for the unchanged file";

  Write(program + "/update.txt", nginx.Url("/upinfor.html"));
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--json", "--program-folder", program});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Read(program + "/data/app.bin"), Read(source + "/data/app.bin"));
  EXPECT_EQ(nginx.Requests("/.update-patches/data/" + patch), 1);
  EXPECT_EQ(nginx.Requests("/data/app.bin"), 0);
}

TEST(MakeE2e, MissingSourceFolderFailsWithoutAPage) {
  TempFolder work;
  const ProcessResult make =
      RunProcess({testing::UpdateBinary(), "--make", "--url", "http://h/app", "--program-folder", work.Native()});
  EXPECT_EQ(make.exit_status, 1);
  // The folder as the system writes paths (Z:\tmp\... for update.exe under Wine).
  EXPECT_THAT(make.out, StartsWith("制作失败: 路径未找到: "));
  EXPECT_THAT(make.out, HasSubstr(work.Native().substr(work.Native().rfind('/') + 1)));
  EXPECT_THAT(make.out, HasSubstr("放要更新的文件"));
  EXPECT_FALSE(std::filesystem::exists(work.Native() + "/放要更新的文件"));
}

TEST(MakeE2e, UnreadableFileFailsWithoutAPage) {
  TempFolder work;
  const std::string source = work.Native() + "/放要更新的文件";
  Write(source + "/ok.txt", "fine");
  Write(source + "/secret.bin", "not for the maker");
  ::chmod((source + "/secret.bin").c_str(), 0);
  ::chmod(source.c_str(), 0777);  // the unprivileged maker may write its page here
  const std::string binary = work.Native() + "/update";
  std::filesystem::copy_file(testing::UpdateBinary(), binary);
  const ProcessResult make =
      RunProcess({binary, "--make", "--json", "--url", "http://h/app", "--program-folder", work.Native()},
                 /*unprivileged=*/true);
  EXPECT_EQ(make.exit_status, 1) << make.out << make.err;
  EXPECT_THAT(make.out, ::testing::HasSubstr("制作失败: 拒绝访问: "));
  EXPECT_THAT(make.out, ::testing::HasSubstr("secret.bin"));
  EXPECT_FALSE(std::filesystem::exists(source + "/upinfor.html"));
}

}  // namespace
}  // namespace update
