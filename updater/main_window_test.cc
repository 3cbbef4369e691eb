/*
 * Drives the updater window's own methods one at a time, with no manifest fetched. A FakeView
 * records what the window shows as text events in order, so a test can check both what happened
 * and that nothing else did. Where files matter, a TempFolder stands in as the program folder, and
 * the test writes into it before the call that reads it. Form_Load comes first where startup is
 * tested; the folder, shell and developer calls work without it.
 */
#include "updater/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "testing/temp_folder.h"
#include "updater/fake_main_view.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using fakes::FakeView;
using testing::TempFolder;

struct LoadCase {
  const char* name;
  std::optional<std::string> update_txt;  // nothing: no file
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in LoadCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class NoAddress : public ::testing::TestWithParam<LoadCase> {};

TEST_P(NoAddress, SaysNoUpdateAndEndsWithoutShowingTheWindow) {
  TempFolder dir;
  // Only a case with text writes the file, which keeps "Missing" (no file) apart from "Empty" (a
  // file of no length).
  if (GetParam().update_txt) dir.Write(u"update.txt", *GetParam().update_txt);
  FakeView view;
  MainWindow window(view, dir.Path());
  window.Form_Load();
  EXPECT_THAT(view.events, ElementsAre(u"message:无更新", u"end:3"));
  EXPECT_TRUE(window.Ended());
  EXPECT_EQ(window.ExitStatus(), kExitNothingToUpdate);
  window.Command1_Click();  // nothing is handled after the end
  // Still the two events from Form_Load. A handled click would have added a third, as the
  // "message:1" in DeveloperChecks shows.
  EXPECT_EQ(view.events.size(), 2u);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Startup, NoAddress,
                         ::testing::Values(LoadCase{"Missing", std::nullopt}, LoadCase{"Empty", ""},
                                           LoadCase{"OnlySpaces", "    "},
                                           LoadCase{"OnlyLineBreaks", "\r\n\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, AddressShowsWindowCentredAndStartsTimer1) {
  TempFolder dir;
  // The address is padded with spaces and broken over two lines; the expected address shows that
  // the outer spaces go and the two halves are joined with nothing between them.
  dir.Write(u"update.txt", "  http://example.com/up/\r\nupinfor.html  \r\n");
  FakeView view;
  MainWindow window(view, dir.Path());
  window.Form_Load();
  EXPECT_EQ(window.ManifestAddress(), u"http://example.com/up/upinfor.html");
  EXPECT_THAT(view.events, ElementsAre(u"caption:获取数据中..........", u"shown", u"Timer1:on"));
  EXPECT_FALSE(window.Ended());
}

TEST(Folders, ProgramFolderDropsTrailingBackslashExceptAtRoot) {
  FakeView view;
  EXPECT_EQ(MainWindow(view, u"\\opt\\app\\").ProgramFolder(), u"\\opt\\app");
  EXPECT_EQ(MainWindow(view, u"\\opt\\app").StagingFolder(), u"\\opt\\app\\updatesoftranddict");
  // A root keeps its backslash because on Windows "D:" alone means the current folder of that
  // drive, not its root.
  EXPECT_EQ(MainWindow(view, u"D:\\").ProgramFolder(), u"D:\\");
  // At a root the staging folder's text holds a doubled backslash, which
  // MakeFolders mends.
  EXPECT_EQ(MainWindow(view, u"\\").StagingFolder(), u"\\\\updatesoftranddict");
}

TEST(MakeFolders, CreatesWhatIsMissingAndNormalisesText) {
  TempFolder dir;
  FakeView view;
  MainWindow window(view, dir.Path());
  std::u16string path = dir.Path() + u"\\\\updatesoftranddict\\sub";
  // The argument is rewritten in place: the doubled backslash becomes one and a closing backslash
  // is added, so callers can append a name directly.
  window.MakeFolders(path);
  EXPECT_EQ(path, dir.Path() + u"\\updatesoftranddict\\sub\\");
  EXPECT_TRUE(FolderExists(dir / u"updatesoftranddict\\sub"));
  // Everything exists: only the text is normalised.
  std::u16string again = dir.Path() + u"\\updatesoftranddict";
  window.MakeFolders(again);
  EXPECT_EQ(again, dir.Path() + u"\\updatesoftranddict\\");
  EXPECT_TRUE(view.events.empty());
}

TEST(MakeFolders, NameTakenByFileRaises) {
  TempFolder dir;
  dir.Write(u"taken", "x");
  FakeView view;
  MainWindow window(view, dir.Path());
  // "taken" is a file, so no folder can be made below it. The error must reach the caller, who
  // would otherwise go on as if the folder were there.
  std::u16string path = dir.Path() + u"\\taken\\sub";
  EXPECT_THROW(window.MakeFolders(path), Error);
}

TEST(DeleteFileQuietly, IgnoresEveryFailure) {
  TempFolder dir;
  dir.Write(u"a", "x");
  dir.Write(u"folder/b", "x");
  MainWindow::DeleteFileQuietly(dir / u"a");
  EXPECT_FALSE(PathExists(dir / u"a"));
  MainWindow::DeleteFileQuietly(dir / u"a");
  // After a file that is already gone comes a folder with a file in it: neither call may throw,
  // and the folder must stay.
  MainWindow::DeleteFileQuietly(dir / u"folder");
  EXPECT_TRUE(FolderExists(dir / u"folder"));
}

TEST(ClearStagingFolder, RemovesEverythingEvenWithNoFileAtTop) {
  TempFolder dir;
  FakeView view;
  MainWindow window(view, dir.Path());
  window.ClearStagingFolder();  // no staging folder: nothing happens
  // The first pass has only a subfolder at the top, the second a file beside a subfolder; the
  // staging folder itself must go both times.
  dir.Write(u"updatesoftranddict/sub/deep/a.dll", "x");
  window.ClearStagingFolder();
  EXPECT_FALSE(PathExists(window.StagingFolder()));
  dir.Write(u"updatesoftranddict/top.exe", "x");
  dir.Write(u"updatesoftranddict/data/b", "x");
  window.ClearStagingFolder();
  EXPECT_FALSE(PathExists(window.StagingFolder()));
}

TEST(OpenWithShell, OnlyWebAddressesReachTheShell) {
  FakeView view;
  MainWindow window(view, u"\\opt\\app");
  for (const char16_t* refused : {u"file:///etc/passwd", u"/usr/bin/xterm", u"javascript:alert(1)",
                                  u"", u"http://", u"ftp://example.com/p.zip", u" http://x"}) {
    window.OpenWithShell(refused);
  }
  window.OpenWithShell(u"http://example.com/patch.zip");
  // The scheme is matched without regard to case, and the address is passed on as it was written.
  window.OpenWithShell(u"HTTPS://example.com/patch.zip");
  // The exact list also proves that no refused address left an event.
  EXPECT_THAT(view.events,
              ElementsAre(u"open:http://example.com/patch.zip", u"open:HTTPS://example.com/patch.zip"));
}

TEST(DeveloperChecks, ShowSearchResultAndChecksum) {
  TempFolder dir;
  FakeView view;
  MainWindow window(view, dir.Path());
  window.Command1_Click();
  // Without aa.txt the checksum message is empty rather than an error.
  window.Command2_Click();
  // CBF43926 is the well-known CRC-32 check value for these nine digits.
  dir.Write(u"aa.txt", "123456789");
  window.Command2_Click();
  EXPECT_THAT(view.events, ElementsAre(u"message:1", u"message:", u"message:CBF43926"));
}

}  // namespace
}  // namespace update
