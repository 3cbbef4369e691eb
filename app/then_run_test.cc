/*
 * Checks the path rule with one table of cases per platform, then what a start does to the folder
 * lock. The lock tests hold a FolderLock on a temporary folder and probe it by trying a second one
 * with no wait: Busy() on the second tells whether the first is still held.
 */
#include "app/then_run.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/text/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

struct TargetCase {
  const char* name;
  std::u16string folder;  // the core's form
  std::u16string file;
  std::u16string target;
};
// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class ThenRunTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ThenRunTargets, RelativeToTheProgramFolderUnlessAbsolute) {
  // Both sides are turned into UTF-8 so that a failure shows readable paths, the Chinese ones too.
  EXPECT_EQ(ToUtf8(ThenRunTarget(GetParam().folder, GetParam().file)), ToUtf8(GetParam().target));
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    ThenRun, ThenRunTargets,
    ::testing::Values(TargetCase{"Name", u"C:\\app", u"app.exe", u"C:\\app\\app.exe"},
                      TargetCase{"Subfolder", u"C:\\app", u"bin/run.exe", u"C:\\app\\bin\\run.exe"},
                      TargetCase{"Absolute", u"C:\\app", u"D:\\other\\x.exe", u"D:\\other\\x.exe"},
                      TargetCase{"Up", u"C:\\app\\v1", u"..\\x.exe", u"C:\\app\\x.exe"},
                      TargetCase{"Chinese", u"C:\\应用", u"程序.exe", u"C:\\应用\\程序.exe"}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// The folders use backslashes here as well, so each relative case also covers the change of
// separators. In "Up", \opt\app\v1 and ../x join to /opt/app/v1/../x, which shortens to
// /opt/app/x.
INSTANTIATE_TEST_SUITE_P(
    ThenRun, ThenRunTargets,
    ::testing::Values(TargetCase{"Name", u"\\opt\\app", u"app", u"/opt/app/app"},
                      TargetCase{"Subfolder", u"\\opt\\app", u"bin/run", u"/opt/app/bin/run"},
                      TargetCase{"Absolute", u"\\opt\\app", u"/usr/bin/x", u"/usr/bin/x"},
                      TargetCase{"Up", u"\\opt\\app\\v1", u"../x", u"/opt/app/x"},
                      TargetCase{"Dotted", u"\\opt\\app", u"./a b", u"/opt/app/a b"},
                      TargetCase{"Chinese", u"\\opt\\应用", u"程序", u"/opt/应用/程序"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(ThenRun, NothingNamedOrAnElevatedRunStartsNothingAndKeepsTheLock) {
  testing::TempFolder folder;
  RunSettings settings;
  FolderLock lock(folder.Path(), std::chrono::milliseconds(0));
  ASSERT_FALSE(lock.Busy());
  EXPECT_FALSE(StartThenRun(settings, folder.Path(), lock));
  // With a program named, the elevated flag alone must be what stops the start.
  settings.then_run = u"app";
  settings.elevated_run = true;
  EXPECT_FALSE(StartThenRun(settings, folder.Path(), lock));
  EXPECT_TRUE(FolderLock(folder.Path(), std::chrono::milliseconds(0)).Busy());
}

TEST(ThenRun, AProgramThatCannotStartIsSaidAndTheLockGoesAnyway) {
  testing::TempFolder folder;
  RunSettings settings;
  settings.then_run = u"missing";
  FolderLock lock(folder.Path(), std::chrono::milliseconds(0));
  const auto start = StartThenRun(settings, folder.Path(), lock);
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->started);
  EXPECT_EQ(start->target, ThenRunTarget(folder.Path(), u"missing"));
  // The release comes before the launch, so a failed launch leaves the folder free too.
  EXPECT_FALSE(FolderLock(folder.Path(), std::chrono::milliseconds(0)).Busy());
}

}  // namespace
}  // namespace update
