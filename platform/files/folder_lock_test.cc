/*
 * Checks the folder lock through its public calls alone, so the same tests fit the flock and the
 * mutex backends. Both holders live in one process, yet the second must be shut out as another
 * process would be. Unnamed locks serve as probes: they try, report Busy() and let go by the end
 * of the statement.
 */
#include "platform/files/folder_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/files/file_system.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using std::chrono::milliseconds;
using testing::TempFolder;

TEST(FolderLock, OneHolderPerFolderAndNothingWrittenInIt) {
  TempFolder one;
  TempFolder other;
  {
    const FolderLock first(one.Path(), milliseconds(0));
    EXPECT_FALSE(first.Busy());
    EXPECT_TRUE(FolderLock(one.Path(), milliseconds(300)).Busy());
    EXPECT_FALSE(FolderLock(other.Path(), milliseconds(0)).Busy());
    EXPECT_TRUE(ListFolder(one.Path()).empty());
  }
  // Let go with its holder.
  EXPECT_FALSE(FolderLock(one.Path(), milliseconds(0)).Busy());
  EXPECT_TRUE(ListFolder(one.Path()).empty());
}

TEST(FolderLock, ReleasedBeforeItsHolderGoes) {
  TempFolder folder;
  FolderLock first(folder.Path(), milliseconds(0));
  ASSERT_FALSE(first.Busy());
  first.Release();
  EXPECT_FALSE(FolderLock(folder.Path(), milliseconds(0)).Busy());
  // The first call left handle_ at -1, so this one has nothing to let go.
  first.Release();  // twice is once
  const FolderLock again(folder.Path(), milliseconds(0));
  EXPECT_FALSE(again.Busy());
  EXPECT_TRUE(FolderLock(folder.Path(), milliseconds(0)).Busy()) << "the new holder's lock stands";
}

TEST(FolderLock, WaiterGetsTheLockWhenTheHolderLetsGo) {
  TempFolder folder;
  auto holder = std::make_optional<FolderLock>(folder.Path(), milliseconds(0));
  ASSERT_FALSE(holder->Busy());
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(200));
    // Lets go from a thread that did not take the lock, which a bare Windows mutex would refuse.
    holder.reset();
  });
  const FolderLock waiter(folder.Path(), milliseconds(10000));
  release.join();
  EXPECT_FALSE(waiter.Busy());
}

TEST(FolderLock, FolderThatCannotBeOpenedIsNotBusy) {
  TempFolder folder;
  EXPECT_FALSE(FolderLock(folder / u"missing", milliseconds(0)).Busy());
  // A file exists here, but both backends take only directories, so handle_ stays -1.
  const auto file = folder.Write(u"file.txt", "x");
  EXPECT_FALSE(FolderLock(file, milliseconds(0)).Busy());
}

}  // namespace
}  // namespace update
