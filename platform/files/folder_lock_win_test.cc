// The lock on Windows: programs that inherit our handles, and one folder
// under its several spellings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files/folder_lock.h"
#include "platform/text/utf.h"
#include "testing/running_copy_win.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using std::chrono::milliseconds;
using testing::TempFolder;

TEST(FolderLock, ProgramsWeStartDoNotKeepIt) {
  TempFolder folder;
  TempFolder programs;
  const std::u16string program = programs / u"child.exe";
  std::optional<testing::RunningCopy> child;
  {
    const FolderLock held(folder.Path(), milliseconds(0));
    ASSERT_FALSE(held.Busy());
    // Started while the lock is held, inheriting every inheritable handle.
    child.emplace(std::wstring(program.begin(), program.end()));
    ASSERT_TRUE(child->Started());
  }
  EXPECT_TRUE(child->Running());
  EXPECT_FALSE(FolderLock(folder.Path(), milliseconds(0)).Busy());
}

// Letter case, separators and ".." do not make another folder.
TEST(FolderLock, OneFolderUnderEverySpelling) {
  TempFolder base;
  base.Write(u"App/x", "");
  const FolderLock held(base / u"App", milliseconds(0));
  ASSERT_FALSE(held.Busy());
  for (const std::u16string& spelling : {base / u"APP", base / u"app\\", base.Path() + u"/App",
                                         base / u"App\\x\\..", base / u"Other\\..\\App"}) {
    EXPECT_TRUE(FolderLock(spelling, milliseconds(0)).Busy()) << ToUtf8(spelling);
  }
  EXPECT_FALSE(FolderLock(base.Path(), milliseconds(0)).Busy());
}

}  // namespace
}  // namespace update
