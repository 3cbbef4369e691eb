/*
 * Drives MakerWindow through a fake view and checks what reaches the boxes, the messages, the exit
 * status and the disk. The make tests build a real source folder in a temporary one, fill the
 * fake's boxes, call Command1_Click and then read the written page, or check that there is none.
 * The other tests need no files: they cover the lists and the parsing of folders and levels.
 */
#include "maker/maker_window.h"

#include <gtest/gtest.h>

#include <map>

#include "maker/make.h"
#include "maker/maker_texts.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "signing/keys.h"
#include "signing/page_signature.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// Keeps in public members whatever the window sends, for tests to seed and inspect. EndProgram
// only records its status, so Command1_Click returns and the test goes on after a failed make.
class FakeMakerView : public MakerView {
 public:
  std::u16string Text(MakerBox box) const override {
    const auto it = texts.find(box);
    // A box no test has set reads as empty, so most makes here run unsigned, without patches and
    // at the default level.
    return it == texts.end() ? std::u16string() : it->second;
  }
  void SetText(MakerBox box, const std::u16string& text) override { texts[box] = text; }
  bool RedirectScriptTicked() const override { return ticked; }
  void SetComboItems(MakerCombo combo, const std::vector<std::u16string>& items) override { lists[combo] = items; }
  void SetComboIndex(MakerCombo combo, int index) override { selected[combo] = index; }
  bool ShowPatchProgress(const PatchingProgress& progress) override {
    reports.push_back(progress);
    // The report is stored before the count is compared, so stop_at 1 refuses the very first one,
    // while SIZE_MAX is never reached.
    return reports.size() < stop_at;
  }
  void ShowMessage(const std::u16string& text) override { messages.push_back(text); }
  void EndProgram(int exit_status) override { ended = exit_status; }

  std::map<MakerBox, std::u16string> texts;
  std::map<MakerCombo, std::vector<std::u16string>> lists;
  std::map<MakerCombo, int> selected;
  bool ticked = false;
  std::vector<std::u16string> messages;
  // Empty means the program was never ended, which a plain 0 could not tell from a completed make.
  std::optional<int> ended;
  std::vector<PatchingProgress> reports;
  std::size_t stop_at = SIZE_MAX;  // the report that answers "stop"
};

TEST(MakerWindow, LoadFillsTheListsAndTakesTheFirstAddress) {
  FakeMakerView view;
  MakerWindow window(view, u"\\opt\\app");
  window.Form_Load();
  EXPECT_EQ(view.lists[MakerCombo::Combo1].size(), 18u);
  EXPECT_EQ(view.lists[MakerCombo::Combo2].size(), 2u);
  EXPECT_EQ(view.selected[MakerCombo::Combo1], 0);
  EXPECT_EQ(view.texts[MakerBox::txturl], MakerWindow::AddressOfItem(maker_texts::kCombo1Items[0]));
  EXPECT_EQ(view.texts[MakerBox::txturl].find(u'='), std::u16string::npos);
  EXPECT_EQ(window.SourceFolder(), u"\\opt\\app\\放要更新的文件");
}

TEST(MakerWindow, PickingAnItemOverwritesTheTypedAddress) {
  FakeMakerView view;
  MakerWindow window(view, u"\\opt\\app");
  view.texts[MakerBox::txturl] = u"typed by hand";
  window.Combo2_Click(1);
  EXPECT_EQ(view.texts[MakerBox::txturl], MakerWindow::AddressOfItem(maker_texts::kCombo2Items[1]));
  // The first "=" cuts, so later ones belong to the label.
  EXPECT_EQ(MakerWindow::AddressOfItem(u"http://a/b=c=d"), u"http://a/b");
  EXPECT_EQ(MakerWindow::AddressOfItem(u"no label"), u"no label");
  window.Combo1_Click(99);  // no such item: nothing changes
  EXPECT_EQ(view.texts[MakerBox::txturl], MakerWindow::AddressOfItem(maker_texts::kCombo2Items[1]));
}

TEST(MakerWindow, MakeReplacesTheCountAndSaysDone) {
  TempFolder program;
  program.Write(u"放要更新的文件/a.txt", "a");
  program.Write(u"放要更新的文件/sub/b.txt", "b");
  FakeMakerView view;
  MakerWindow window(view, program.Path());
  view.texts[MakerBox::txtfilecount] = u"99";
  // Inputs does not read this box, so its text must not turn up in the page.
  view.texts[MakerBox::txttotalsize] = u"typed, never used";
  view.texts[MakerBox::txturl] = u"http://h/up";
  window.Command1_Click();
  EXPECT_EQ(view.texts[MakerBox::txtfilecount], u"2");
  EXPECT_EQ(view.messages, std::vector<std::u16string>{u"完毕"});
  EXPECT_FALSE(view.ended);
  const std::string page = program.Read(u"放要更新的文件/upinfor.html");
  EXPECT_NE(page.find("<filecount>2</filecount>"), std::string::npos);
  // The file in the subfolder is published under the typed address, with forward slashes.
  EXPECT_NE(page.find("<url>http://h/up/sub/b.txt</url>"), std::string::npos);
  EXPECT_EQ(page.find("typed, never used"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

// The key box signs the page; a key file that holds no key is a failed make.
TEST(MakerWindow, KeyBoxSignsThePage) {
  TempFolder program;
  program.Write(u"放要更新的文件/a.txt", "a");
  const std::string public_line = CreateKeyFile(program / u"release.key");
  FakeMakerView view;
  MakerWindow window(view, program.Path());
  view.texts[MakerBox::txturl] = u"http://h/up";
  // The key lies beside the source folder, not in it, so it is not among the files released.
  view.texts[MakerBox::txtkeyfile] = FromUtf8(NativePath(program / u"release.key"));
  window.Command1_Click();
  EXPECT_EQ(view.messages, std::vector<std::u16string>{u"完毕"});
  const std::string page = program.Read(u"放要更新的文件/upinfor.html");
  // The signature is checked over the bytes as they lie on disk, against the public half that
  // CreateKeyFile returned.
  EXPECT_EQ(CheckPageSignature(std::vector<std::uint8_t>(page.begin(), page.end()), *ParsePublicKeyLine(public_line)),
            PageSignature::kValid);

  // An ordinary text file takes the key's place, so the second make has to fail.
  view.texts[MakerBox::txtkeyfile] = FromUtf8(NativePath(program / u"放要更新的文件\\a.txt"));
  window.Command1_Click();
  // A search backwards from position 0 can match only at the start, so 0 means the message begins
  // with this text; the rest of it is left open.
  EXPECT_EQ(view.messages.back().rfind(u"制作失败: 不是签名私钥文件", 0), 0u);
  EXPECT_EQ(view.ended, kMakeFailed);
}

TEST(MakerWindow, MakeWithoutSourceFolderSaysWhyAndEnds) {
  TempFolder program;
  FakeMakerView view;
  MakerWindow window(view, program.Path());
  window.Command1_Click();
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind(u"制作失败: 路径未找到", 0), 0u);
  EXPECT_EQ(view.ended, kMakeFailed);
  // The failed make must not create the folder it missed.
  EXPECT_FALSE(PathExists(program / u"放要更新的文件"));
}

TEST(MakerWindow, NameGbkCannotHoldSaysWhichAndEndsWithoutAPage) {
  TempFolder program;
  program.Write(u"放要更新的文件/a.txt", "a");
  program.Write(u"放要更新的文件/a😀.txt", "b");
  FakeMakerView view;
  MakerWindow window(view, program.Path());
  window.Command1_Click();
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind(u"制作失败: ", 0), 0u);
  // The message has to name the file by its full path, so that the maintainer can find it among
  // many.
  EXPECT_NE(view.messages[0].find(FromUtf8(NativePath(program / u"放要更新的文件/a😀.txt"))), std::u16string::npos);
  EXPECT_EQ(view.ended, kMakeFailed);
  EXPECT_FALSE(PathExists(program / u"放要更新的文件/upinfor.html"));
}


// A thousand equal lines with a different tail: versions built from it share nearly all their
// content, as the input for a patch should.
std::string NumberedLines(const std::string& last) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
  return text + last;
}

// The earlier folders' box and the level box make the patches; the progress
// names each, and txtshow says how many were written.
TEST(MakerWindow, PatchBoxesMakeThePatches) {
  TempFolder program, first, second;
  program.Write(u"放要更新的文件/app.exe", NumberedLines("1.3"));
  first.Write(u"app.exe", NumberedLines("1.1"));
  second.Write(u"app.exe", NumberedLines("1.2"));
  FakeMakerView view;
  MakerWindow window(view, program.Path());
  view.texts[MakerBox::txturl] = u"http://h/up";
  // The doubled and the trailing ";" and the blanks must drop out, leaving exactly two folders.
  view.texts[MakerBox::txtprevious] = u" " + FromUtf8(first.Native()) + u" ;; " + FromUtf8(second.Native()) + u";";
  view.texts[MakerBox::txtlevel] = u" 3 ";
  window.Command1_Click();
  EXPECT_EQ(view.messages, std::vector<std::u16string>{u"完毕"});
  const std::string page = program.Read(u"放要更新的文件/upinfor.html");
  // The first and last match differ only when there are at least two; with no match both are npos
  // and the check fails.
  EXPECT_NE(page.find("<patch><from>"), page.rfind("<patch><from>")) << "one patch from each folder";
  EXPECT_EQ(view.texts[MakerBox::txtshow], u"已写入补丁 2 个");
  // Stops the test here if a report is lacking, before reports[1] is read.
  ASSERT_EQ(view.reports.size(), 2u);
  EXPECT_EQ(view.reports[1].number, 2u);
  EXPECT_EQ(view.reports[1].file, u"app.exe");
  EXPECT_EQ(PatchingText(view.reports[1]), u"正在制作补丁 2/2: app.exe");
  // The recorded report shows no percentage, so a copy is set to 100 of 200 bytes to get 50%.
  PatchingProgress halfway = view.reports[1];
  halfway.size = 200;
  halfway.done = 100;
  EXPECT_EQ(PatchingText(halfway), u"正在制作补丁 2/2: app.exe (50%)");

  // A view that has gone stops the make: no page.
  FakeMakerView gone;
  gone.texts = view.texts;
  // The first report is answered with false, which must end the make before the page is stored.
  gone.stop_at = 1;
  MakerWindow closed(gone, program.Path());
  // The earlier make left its page here; with that gone, a page found at the end could only come
  // from the stopped make.
  RemoveFile(program / u"放要更新的文件/upinfor.html");
  closed.Command1_Click();
  EXPECT_EQ(gone.messages, std::vector<std::u16string>{u"制作失败: 制作已停止,页面未写入"});
  EXPECT_EQ(gone.ended, kMakeFailed);
  EXPECT_FALSE(PathExists(program / u"放要更新的文件/upinfor.html"));
}

TEST(MakerWindow, FoldersOfTheListAndTheLevel) {
  EXPECT_EQ(MakerWindow::FoldersOfList(u""), std::vector<std::u16string>{});
  EXPECT_EQ(MakerWindow::FoldersOfList(u" ; ;"), std::vector<std::u16string>{});
  EXPECT_EQ(MakerWindow::FoldersOfList(u"C:\\v1; D:\\old v2 ;"), (std::vector<std::u16string>{u"C:\\v1", u"D:\\old v2"}));
  // Ties the text the level box opens with to the level an empty box stands for, so that changing
  // one alone fails here.
  EXPECT_EQ(MakerWindow::PatchLevelOf(maker_texts::kPatchLevel), kDefaultPatchLevel);
  // "09" counts as 9, but "019" is refused for its three characters although its value would fit.
  // 0 and 23 lie just outside the range, and signs and points are not digits.
  const std::pair<const char16_t*, std::optional<int>> levels[] = {
      {u"", kDefaultPatchLevel}, {u" 7 ", 7}, {u"1", 1}, {u"22", 22}, {u"09", 9}, {u"0", std::nullopt},
      {u"23", std::nullopt},     {u"x", std::nullopt}, {u"1.5", std::nullopt}, {u"-3", std::nullopt},
      {u"019", std::nullopt},    {u"+5", std::nullopt}};
  for (const auto& [text, level] : levels) EXPECT_EQ(MakerWindow::PatchLevelOf(text), level) << ToUtf8(text);
}

TEST(MakerWindow, LevelThatIsNoLevelFailsTheMake) {
  TempFolder program;
  program.Write(u"放要更新的文件/a.txt", "a");
  FakeMakerView view;
  MakerWindow window(view, program.Path());
  // Two digits pass the length test, so it is the range that refuses 23. Inputs throws before
  // MakePage is called, and the message quotes the box's text.
  view.texts[MakerBox::txtlevel] = u"23";
  window.Command1_Click();
  EXPECT_EQ(view.messages, std::vector<std::u16string>{u"制作失败: 补丁级别须为1到22的整数: 23"});
  EXPECT_EQ(view.ended, kMakeFailed);
  EXPECT_FALSE(PathExists(program / u"放要更新的文件/upinfor.html"));
}

}  // namespace
}  // namespace update
