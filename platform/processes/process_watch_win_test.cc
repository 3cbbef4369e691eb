/*
 * Watches ids outside the valid range, the test's own process, and sleeping children started from
 * a copied executable. Both child tests make the watch while the child runs, end the child without
 * the watch's help, then ask again. The answer turns false through the handle the watch opened at
 * construction.
 */
#include "platform/processes/process_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "testing/temp_folder.h"
#include "testing/test_child_win.h"

namespace update {
namespace {

class NoSuchProcess : public ::testing::TestWithParam<std::int64_t> {};

// 0 and -1 fail the lower bound; 0x100000000 is one above the largest DWORD and a cast would cut
// it to 0, so the range is checked before anything is opened.
TEST_P(NoSuchProcess, IsNotRunning) {
  ProcessWatch watch(GetParam());
  EXPECT_FALSE(watch.Running());
}

// 0 is the idle process's id, which is not ours to wait for.
INSTANTIATE_TEST_SUITE_P(ProcessWatch, NoSuchProcess,
                         ::testing::Values(std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x100000000}));

TEST(ProcessWatch, OwnProcessRuns) {
  ProcessWatch own(::GetCurrentProcessId());
  EXPECT_TRUE(own.Running());
}

TEST(ProcessWatch, ChildRunsUntilItEnds) {
  testing::TempFolder dir;
  const std::wstring path = std::wstring(dir.Path().begin(), dir.Path().end()) + L"\\held.exe";
  ASSERT_TRUE(testing::CopyTestChild(path));
  auto child = std::make_unique<testing::SleepingChild>(path);
  ASSERT_GT(child->Pid(), 0);
  ProcessWatch watch(child->Pid());
  EXPECT_TRUE(watch.Running());
  watch.WaitForEnd(std::chrono::milliseconds(0));
  EXPECT_TRUE(watch.Running());
  child.reset();  // ends it and waits for its end
  EXPECT_FALSE(watch.Running());
}

TEST(ProcessWatch, WaitForEndReturnsWhenTheProcessEnds) {
  testing::TempFolder dir;
  const std::wstring path = std::wstring(dir.Path().begin(), dir.Path().end()) + L"\\held.exe";
  ASSERT_TRUE(testing::CopyTestChild(path));
  testing::SleepingChild child(path);
  ASSERT_GT(child.Pid(), 0);
  ProcessWatch watch(child.Pid());
  // Ended from another handle of ours: the watch's own handle sees it.
  const HANDLE other = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child.Pid()));
  ASSERT_NE(other, nullptr);
  ::TerminateProcess(other, 0);
  ::CloseHandle(other);
  // Termination is asynchronous, so the process may not be gone yet; the minute is 60,000 ms, the
  // longest single wait WaitForEnd makes.
  watch.WaitForEnd(std::chrono::minutes(1));
  EXPECT_FALSE(watch.Running());
}

}  // namespace
}  // namespace update
