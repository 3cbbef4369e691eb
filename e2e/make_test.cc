// `update --make` publishes a folder; nginx serves it; `update` installs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "testing/files.h"
#include "testing/update_binary.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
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
