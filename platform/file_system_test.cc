/*
 * Runs the file-system calls on real files and links and compares what they leave on the disk.
 * Tests that touch the disk work in TempFolder folders, name places there with core paths (`\`
 * between parts) and read the result back. The helpers Link and ModeOf go to the system directly,
 * so links and modes are set up and checked without the calls under test. Refusals are expected as
 * Error; where the reason matters, the start of its description is compared as well.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

TEST(Paths, CoreFormUsesBackslashes) {
  EXPECT_EQ(CorePath("/opt/app/中"), u"\\opt\\app\\中");
  // The escaped bytes are the UTF-8 form of the same character, so this covers the encoding as
  // well as the separators.
  EXPECT_EQ(NativePath(u"\\opt\\app\\中"), "/opt/app/\xE4\xB8\xAD");
}

TEST(OrdinaryFile, RegularFilesCountDotNamesIncluded) {
  TempFolder dir;
  dir.Write(u"a.txt", "x");
  dir.Write(u".env", "x");
  dir.Write(u"sub/.config/b.txt", "x");
  dir.Write(u"sub/b.txt", "x");
  ::mkfifo(dir.Native().append("/fifo").c_str(), 0600);
  EXPECT_TRUE(OrdinaryFileExists(dir / u"a.txt"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u"sub\\b.txt"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u".env"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u"sub\\.config\\b.txt"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u"sub\\.config"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u"sub"));
  // A pipe carries a name but is no regular file. The answer must come without opening it, since
  // opening a pipe that has no writer would block.
  EXPECT_FALSE(OrdinaryFileExists(dir / u"fifo"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u"missing"));
  EXPECT_TRUE(PathExists(dir / u"sub"));
  EXPECT_TRUE(FolderExists(dir / u"sub"));
  EXPECT_FALSE(FolderExists(dir / u"a.txt"));
}

TEST(Folders, CreateNeedsParentAndReportsTakenName) {
  TempFolder dir;
  CreateFolder(dir / u"new");
  EXPECT_TRUE(FolderExists(dir / u"new"));
  try {
    CreateFolder(dir / u"new");
    FAIL();
  } catch (const Error& e) {
    // rfind with position 0 tests for a prefix: the path follows the system's text in the
    // description.
    EXPECT_EQ(e.Description().rfind(u"文件已存在", 0), 0u);
  }
  // The parent x is missing, and one call creates one level only.
  EXPECT_THROW(CreateFolder(dir / u"x\\y"), Error);
}

TEST(Rename, RefusesTakenNameAndAllowsOwnName) {
  TempFolder dir;
  dir.Write(u"a", "1");
  dir.Write(u"b", "2");
  try {
    RenameFile(dir / u"a", dir / u"b");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description().rfind(u"文件已存在", 0), 0u);
  }
  // The refused rename must leave both files as they were; the next calls still need a.
  EXPECT_EQ(dir.Read(u"b"), "2");
  // A rename that refuses taken names would find the file's own name taken, so this case is
  // handled apart.
  RenameFile(dir / u"a", dir / u"a");
  RenameFile(dir / u"a", dir / u"c");
  EXPECT_EQ(dir.Read(u"c"), "1");
  EXPECT_FALSE(PathExists(dir / u"a"));
  EXPECT_THROW(RenameFile(dir / u"missing", dir / u"d"), Error);
}

TEST(Delete, FileAndFolderWithContent) {
  TempFolder dir;
  dir.Write(u"stage/a", "1");
  dir.Write(u"stage/sub/b", "2");
  RemoveFile(dir / u"stage\\a");
  EXPECT_FALSE(PathExists(dir / u"stage\\a"));
  // A missing file is an error here, unlike in RemoveFileQuietly.
  EXPECT_THROW(RemoveFile(dir / u"stage\\a"), Error);
  DeleteFolder(dir / u"stage");
  EXPECT_FALSE(PathExists(dir / u"stage"));
  EXPECT_THROW(DeleteFolder(dir / u"stage"), Error);
  EXPECT_THROW(RemoveFile(dir / u"stage"), Error);
}

TEST(CopyFolder, CopiesTreeAndReplacesWhenAsked) {
  TempFolder dir;
  dir.Write(u"from/a", "new a");
  dir.Write(u"from/sub/deeper/b", "new b");
  // Longer than its replacement, so bytes left over from the old content would show.
  dir.Write(u"to/a", "old a, longer");
  dir.Write(u"to/keep", "kept");
  // Folders are listed before files, so sub is already copied when the taken name a stops this
  // call. The next call therefore also meets folders that exist.
  EXPECT_THROW(CopyFolder(dir / u"from", dir / u"to", false), Error);
  CopyFolder(dir / u"from", dir / u"to", true);
  EXPECT_EQ(dir.Read(u"to/a"), "new a");
  EXPECT_EQ(dir.Read(u"to/sub/deeper/b"), "new b");
  EXPECT_EQ(dir.Read(u"to/keep"), "kept");
  EXPECT_EQ(dir.Read(u"from/a"), "new a");
}

TEST(ListFolder, FoldersFirstThenFilesByName) {
  TempFolder dir;
  dir.Write(u"b", "22");
  dir.Write(u"a", "1");
  dir.Write(u"z/x", "");
  dir.Write(u"c/x", "");
  const auto items = ListFolder(dir.Path());
  ASSERT_EQ(items.size(), 4u);
  // Sorting by name alone would give a, b, c, z; with folders first it is c, z, a, b.
  EXPECT_EQ(items[0].name, u"c");
  EXPECT_TRUE(items[0].is_folder);
  EXPECT_EQ(items[1].name, u"z");
  EXPECT_EQ(items[2].name, u"a");
  EXPECT_EQ(items[3].name, u"b");
  EXPECT_EQ(items[3].size, 2u);
  EXPECT_THROW((void)ListFolder(dir / u"missing"), Error);
}

TEST(WholeFile, WriteReplacesLongerContent) {
  TempFolder dir;
  dir.Write(u"f", "0123456789");
  const std::uint8_t three[] = {1, 2, 3};
  // Ten bytes become three: the file must be emptied before it is written.
  WriteFileBytes(dir / u"f", three, 3);
  EXPECT_EQ(ReadFileBytes(dir / u"f"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(FileSize(dir / u"f"), 3u);
  // The file would be created, but its missing folder is not.
  EXPECT_THROW(WriteFileBytes(dir / u"no\\f", three, 3), Error);
  EXPECT_THROW((void)ReadFileBytes(dir / u"missing"), Error);
}

// The target text goes into the link unchanged: a relative one counts from the link's own folder,
// and it need not exist.
void Link(const std::string& target, const std::u16string& link) {
  std::filesystem::create_symlink(target, NativePath(link));
}

TEST(ListFolder, WithoutFollowingLeavesLinksOutAndRefusesALinkedFolder) {
  TempFolder dir;
  TempFolder outside;
  outside.Write(u"o.txt", "o");
  dir.Write(u"folder/f.txt", "f");
  dir.Write(u"a.txt", "a");
  Link(outside.Native(), dir / u"to_outside");
  Link("a.txt", dir / u"to_file");
  Link(".", dir / u"loop");
  // A link to itself can never be resolved, so it is left out of both listings, like the dangling
  // one.
  Link("self", dir / u"self");
  Link("missing", dir / u"dangling");
  std::vector<std::u16string> followed, not_followed;
  for (const FolderItem& item : ListFolder(dir.Path())) followed.push_back(item.name);
  for (const FolderItem& item : ListFolder(dir.Path(), Links::kDoNotFollow)) not_followed.push_back(item.name);
  // Links to folders sort among the folders and links to files among the files, because the type
  // is taken from what they lead to.
  EXPECT_EQ(followed, (std::vector<std::u16string>{u"folder", u"loop", u"to_outside", u"a.txt", u"to_file"}));
  EXPECT_EQ(not_followed, (std::vector<std::u16string>{u"folder", u"a.txt"}));
  EXPECT_EQ(ListFolder(dir / u"to_outside").size(), 1u);
  EXPECT_THROW((void)ListFolder(dir / u"to_outside", Links::kDoNotFollow), Error);
  EXPECT_TRUE(IsLink(dir / u"to_outside"));
  // The name itself is examined, not its target, so a dangling link still counts.
  EXPECT_TRUE(IsLink(dir / u"dangling"));
  EXPECT_FALSE(IsLink(dir / u"folder"));
  EXPECT_FALSE(IsLink(dir / u"missing"));
}

TEST(RealPath, ResolvesLinksAndKeepsMissingParts) {
  TempFolder dir;
  TempFolder outside;
  dir.Write(u"real/sub/f", "");
  Link("real", dir / u"inside");
  Link(outside.Native(), dir / u"out");
  Link("nowhere", dir / u"dangling");
  Link("loop", dir / u"loop");
  // The temporary folder may itself lie behind a link, so the expected paths start from its
  // resolved form.
  const std::u16string real = RealPath(dir.Path()).value();
  const std::u16string real_outside = RealPath(outside.Path()).value();
  EXPECT_EQ(RealPath(dir / u"inside\\sub\\f"), real + u"\\real\\sub\\f");
  // The link is resolved, the two missing parts are added back in order, and the trailing
  // separator goes.
  EXPECT_EQ(RealPath(dir / u"inside\\new\\deeper\\"), real + u"\\real\\new\\deeper");
  EXPECT_EQ(RealPath(dir / u"out\\new"), real_outside + u"\\new");
  EXPECT_EQ(RealPath(dir / u"real\\.\\sub"), real + u"\\real\\sub");
  // The link's name exists although its target does not, so it must not pass for a part that is
  // yet to be created.
  EXPECT_EQ(RealPath(dir / u"dangling\\x"), std::nullopt);
  EXPECT_EQ(RealPath(dir / u"loop\\x"), std::nullopt);
  // What `..` leads to cannot be known while the folder before it is missing.
  EXPECT_EQ(RealPath(dir / u"missing\\..\\x"), std::nullopt);
}

TEST(RealParentLiesIn, FollowsLinksThatStayInsideOnly) {
  TempFolder dir;
  TempFolder outside;
  dir.Write(u"app/lib.v2/a", "");
  // The name app2 begins with app, which a plain prefix comparison would take for a place inside
  // app.
  dir.Write(u"app2/x", "");
  Link("lib.v2", dir / u"app\\lib");
  Link(outside.Native(), dir / u"app\\data");
  Link("../app2", dir / u"app\\sibling");
  Link("nowhere", dir / u"app\\dangling");
  Link(".", dir / u"app\\self");
  const std::u16string app = dir / u"app";
  struct Case {
    const char16_t* place;
    bool inside;
  };
  // The last part of each place is not resolved, only the folders before it. In data\new\a the
  // folder new does not exist, yet data already leads outside, so the answer is false.
  for (const Case& c : {Case{u"a.txt", true}, Case{u"lib\\a", true}, Case{u"lib\\new\\deeper\\a", true},
                        Case{u"self\\self\\a", true}, Case{u"new\\a", true}, Case{u"data\\a", false},
                        Case{u"data\\new\\a", false}, Case{u"sibling\\x", false}, Case{u"dangling\\a", false}}) {
    EXPECT_EQ(RealParentLiesIn(app + u"\\" + c.place, app), c.inside) << ToUtf8(c.place);
  }
  // The file itself may be a link: it is replaced, not written through.
  Link(outside.Native(), dir / u"app\\file_link");
  EXPECT_TRUE(RealParentLiesIn(dir / u"app\\file_link", app));
  // A folder whose name only starts like the folder's is not inside it.
  EXPECT_FALSE(RealParentLiesIn(dir / u"app2\\x", app));
  EXPECT_FALSE(RealParentLiesIn(dir / u"x", app));
}

// Reads the mode of the name itself, without following a link. The mask drops the file type and
// keeps the set-ID and sticky bits.
mode_t ModeOf(const std::u16string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(NativePath(path).c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(MoveFileOver, ReplacedFileHandsOnItsModeNewFileKeepsItsOwn) {
  TempFolder dir;
  struct Case {
    const char16_t* name;
    mode_t moved_mode;
    std::optional<mode_t> replaced_mode;
    mode_t expected;
  };
  // The value 02711 has a bit above 0777, so a mask of 0777 on the way would give 0711 and fail
  // the case. The last case has no file to replace and keeps 0640.
  for (const Case& c : {Case{u"exe", 0644, 0755, 0755}, Case{u"key", 0644, 0600, 0600},
                        Case{u"setgid", 0644, 02711, 02711}, Case{u"new", 0640, std::nullopt, 0640}}) {
    const std::u16string from = dir.Write(std::u16string(u"staged_") + c.name, "new");
    // Set explicitly, because the mode a file is created with depends on the process's umask.
    ASSERT_EQ(::chmod(NativePath(from).c_str(), c.moved_mode), 0);
    const std::u16string to = dir / c.name;
    if (c.replaced_mode) {
      dir.Write(c.name, "old content");
      ASSERT_EQ(::chmod(NativePath(to).c_str(), *c.replaced_mode), 0);
    }
    MoveFileOver(from, to);
    EXPECT_EQ(dir.Read(c.name), "new") << ToUtf8(c.name);
    EXPECT_EQ(ModeOf(to), c.expected) << ToUtf8(c.name);
    EXPECT_FALSE(PathExists(from));
  }
}

TEST(MoveFileOver, LinkAtTheTargetIsReplacedNotWrittenThrough) {
  TempFolder dir;
  TempFolder outside;
  outside.Write(u"target", "someone else's");
  // Differs from the staged file's 0644, so a mode taken over through the link would show below.
  ASSERT_EQ(::chmod(NativePath(outside / u"target").c_str(), 0755), 0);
  Link(NativePath(outside / u"target"), dir / u"link");
  const std::u16string from = dir.Write(u"staged", "new");
  ASSERT_EQ(::chmod(NativePath(from).c_str(), 0644), 0);
  MoveFileOver(from, dir / u"link");
  EXPECT_FALSE(IsLink(dir / u"link"));
  EXPECT_EQ(dir.Read(u"link"), "new");
  // A link is no regular file, so it hands no mode on.
  EXPECT_EQ(ModeOf(dir / u"link"), 0644u);
  EXPECT_EQ(outside.Read(u"target"), "someone else's");
}

}  // namespace
}  // namespace update
