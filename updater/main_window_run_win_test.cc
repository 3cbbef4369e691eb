// The update run meeting what Windows has: a program file that runs and one
// another program holds open.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/running_copy_win.h"
#include "updater/update_run_fixture.h"

namespace update::run_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

// The running program is moved aside and the new one takes its name.
TEST_F(UpdateRun, RunningProgramIsReplaced) {
  testing::RunningCopy running(Wide(program / u"app.exe"));
  ASSERT_TRUE(running.Started());
  PublishManifest({Publish(u"", u"app.exe", "new app")});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_THAT(Messages(), ElementsAre("message:更新完毕,请再次运行一次程序", "end:0"));
  EXPECT_EQ(program.Read(u"app.exe"), "new app");
  EXPECT_TRUE(running.Running());
  int aside = 0;
  for (const FolderItem& item : ListFolder(program.Path())) aside += item.name.rfind(u"app.exe.old~", 0) == 0;
  EXPECT_EQ(aside, 1);
}

// A file held open without sharing stops the install, saying why.
TEST_F(UpdateRun, FileHeldOpenIsAnUpdateProblemSayingWhy) {
  program.Write(u"data.dll", "old");
  const HANDLE held =
      ::CreateFileW(Wide(program / u"data.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PublishManifest({Publish(u"", u"data.dll", "new")});
  EXPECT_EQ(Run(), kExitFailed);
  ::CloseHandle(held);
  ASSERT_FALSE(Messages().empty());
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr("文件正在被另一个程序使用: " + NativePath(program / u"data.dll")));
  EXPECT_EQ(program.Read(u"data.dll"), "old");
}

}  // namespace
}  // namespace update::run_test
