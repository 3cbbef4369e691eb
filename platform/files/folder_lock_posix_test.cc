// The lock and the programs a run starts, on Linux.
#include <gtest/gtest.h>

#include "platform/files/folder_lock.h"
#include "platform/processes/program_runner.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using std::chrono::milliseconds;
using testing::TempFolder;

TEST(FolderLock, ProgramsWeStartDoNotKeepIt) {
  TempFolder folder;
  {
    const FolderLock held(folder.Path(), milliseconds(0));
    ASSERT_FALSE(held.Busy());
    ASSERT_TRUE(StartProgram(u"sleep", {u"5"}));
  }
  EXPECT_FALSE(FolderLock(folder.Path(), milliseconds(0)).Busy());
}

}  // namespace
}  // namespace update
