/*
 * Runs the cleanup on real files in a temporary folder and checks by existence which ones it took.
 */
#include "app/replaced_programs.h"

#include <gtest/gtest.h>

#include "platform/files/file_system.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

TEST(RemoveProgramsMovedAside, TakesOnlyTheCopiesAnInstallMovedAside) {
  testing::TempFolder dir;
  const struct {
    const char16_t* name;
    bool removed;
  } cases[] = {
      {u"update.exe.old~0123456789abcdef", true},
      {u"app.exe.old~FEDCBA9876543210", true},
      {u"notes.old~", false},
      {u"app.exe.old~0123456789abcdeg", false},   // not hex
      {u"app.exe.old~0123456789abcde", false},    // 15 digits
      {u"app.exe.old~0123456789abcdef0", false},  // 17 digits
      {u"update.exe", false},
      {u"sub\\lib.dll.old~0123456789abcdef", false},  // below the top
  };
  // All files are present together before the single call, so the near matches are shown to
  // survive a pass that removes others.
  for (const auto& c : cases) dir.Write(c.name, "x");
  RemoveProgramsMovedAside(dir.Path());
  for (const auto& c : cases) EXPECT_EQ(PathExists(dir / c.name), !c.removed) ;
}

TEST(RemoveProgramsMovedAside, MissingFolderIsNoFailure) {
  testing::TempFolder dir;
  // Passes when no exception escapes the call.
  RemoveProgramsMovedAside(dir / u"gone");
}

}  // namespace
}  // namespace update
