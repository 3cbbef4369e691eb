// File-system behaviour that is Linux's own: separators, special files,
// symbolic links and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// Separators and encoding change together: the three UTF-8 bytes E4 B8 AD are the single UTF-16
// unit of 中.
TEST(Paths, CoreFormUsesBackslashes) {
  EXPECT_EQ(CorePath("/opt/app/中"), u"\\opt\\app\\中");
  EXPECT_EQ(NativePath(u"\\opt\\app\\中"), "/opt/app/\xE4\xB8\xAD");
}

// A FIFO has a name in the folder but is no regular file; opening one to read could wait for a
// writer.
TEST(OrdinaryFile, SpecialFilesDoNotCount) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo(dir.Native().append("/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(OrdinaryFileExists(dir / u"fifo"));
  EXPECT_TRUE(PathExists(dir / u"fifo"));
}

// The target is stored as given, in native form, and need not exist. A relative one is resolved
// from the folder that holds the link.
void Link(const std::string& target, const std::u16string& link) {
  std::filesystem::create_symlink(target, NativePath(link));
}

// One folder holds a link of each sort: to a folder outside, to a file, to its own folder, to
// itself and to nothing.
TEST(ListFolder, WithoutFollowingLeavesLinksOutAndRefusesALinkedFolder) {
  TempFolder dir;
  TempFolder outside;
  outside.Write(u"o.txt", "o");
  dir.Write(u"folder/f.txt", "f");
  dir.Write(u"a.txt", "a");
  Link(outside.Native(), dir / u"to_outside");
  Link("a.txt", dir / u"to_file");
  Link(".", dir / u"loop");
  Link("self", dir / u"self");
  Link("missing", dir / u"dangling");
  std::vector<std::u16string> followed, not_followed;
  for (const FolderItem& item : ListFolder(dir.Path())) followed.push_back(item.name);
  for (const FolderItem& item : ListFolder(dir.Path(), Links::kDoNotFollow)) not_followed.push_back(item.name);
  // A followed link is listed as what it leads to, so `loop` and `to_outside` stand among the
  // folders, which come before the files. `self` and `dangling` lead to nothing and are left out.
  EXPECT_EQ(followed, (std::vector<std::u16string>{u"folder", u"loop", u"to_outside", u"a.txt", u"to_file"}));
  EXPECT_EQ(not_followed, (std::vector<std::u16string>{u"folder", u"a.txt"}));
  EXPECT_EQ(ListFolder(dir / u"to_outside").size(), 1u);
  // The rule holds for the listed folder itself too, not only for its items.
  EXPECT_THROW((void)ListFolder(dir / u"to_outside", Links::kDoNotFollow), Error);
  EXPECT_TRUE(IsLink(dir / u"to_outside"));
  // IsLink looks at the link and not at its target, so a dangling one still counts.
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
  // The temporary folder's own path may pass through a link, so the expected paths start from its
  // resolved form.
  const std::u16string real = RealPath(dir.Path()).value();
  const std::u16string real_outside = RealPath(outside.Path()).value();
  EXPECT_EQ(RealPath(dir / u"inside\\sub\\f"), real + u"\\real\\sub\\f");
  // Parts that do not exist yet are added as written after the resolved ones, and the separator at
  // the end goes.
  EXPECT_EQ(RealPath(dir / u"inside\\new\\deeper\\"), real + u"\\real\\new\\deeper");
  EXPECT_EQ(RealPath(dir / u"out\\new"), real_outside + u"\\new");
  EXPECT_EQ(RealPath(dir / u"real\\.\\sub"), real + u"\\real\\sub");
  // A dangling link is not treated as a missing part: the link exists, but its place cannot be
  // resolved. A link to itself gives no result either.
  EXPECT_EQ(RealPath(dir / u"dangling\\x"), std::nullopt);
  EXPECT_EQ(RealPath(dir / u"loop\\x"), std::nullopt);
  // ".." after a missing part is refused, not cancelled against it as text.
  EXPECT_EQ(RealPath(dir / u"missing\\..\\x"), std::nullopt);
}

// The links in `app` lead to a folder inside it, outside it, beside it, nowhere and back to
// itself; only the resolved place of the parent decides.
TEST(RealParentLiesIn, FollowsLinksThatStayInsideOnly) {
  TempFolder dir;
  TempFolder outside;
  dir.Write(u"app/lib.v2/a", "");
  dir.Write(u"app2/x", "");
  Link("lib.v2", dir / u"app\\lib");
  Link(outside.Native(), dir / u"app\\data");
  // Resolved from `app`, this is the folder beside it, whose name also begins with "app".
  Link("../app2", dir / u"app\\sibling");
  Link("nowhere", dir / u"app\\dangling");
  Link(".", dir / u"app\\self");
  const std::u16string app = dir / u"app";
  struct Case {
    const char16_t* place;
    bool inside;
  };
  // For "lib\\new\\deeper\\a" the parent resolves to app\lib.v2\new\deeper, which is inside
  // although its last two folders do not exist. For "data\\new\\a" it resolves to a place in
  // `outside`.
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
  // Here the parent is the folder that holds `app`, so it lies above and not inside.
  EXPECT_FALSE(RealParentLiesIn(dir / u"x", app));
}

// Uses lstat so that a link is not followed. The mask drops the file type and keeps the
// permissions with the set-id and sticky bits.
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
    // Empty when no file stands at the target before the move.
    std::optional<mode_t> replaced_mode;
    mode_t expected;
  };
  // For "exe" a 0644 file replaces a 0755 one and must end as 0755, still executable; "key" must
  // not become readable to others. "new" replaces nothing and keeps 0640.
  for (const Case& c : {Case{u"exe", 0644, 0755, 0755}, Case{u"key", 0644, 0600, 0600},
                        Case{u"setgid", 0644, 02711, 02711}, Case{u"new", 0640, std::nullopt, 0640}}) {
    const std::u16string from = dir.Write(std::u16string(u"staged_") + c.name, "new");
    // chmod sets the exact mode, which the process's umask could have changed at creation.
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

// The link gives way to the moved file, and what it pointed to keeps its content.
TEST(MoveFileOver, LinkAtTheTargetIsReplacedNotWrittenThrough) {
  TempFolder dir;
  TempFolder outside;
  outside.Write(u"target", "someone else's");
  // The mode differs from the staged file's 0644, so a mode wrongly taken through the link would
  // show as 0755 below.
  ASSERT_EQ(::chmod(NativePath(outside / u"target").c_str(), 0755), 0);
  Link(NativePath(outside / u"target"), dir / u"link");
  const std::u16string from = dir.Write(u"staged", "new");
  ASSERT_EQ(::chmod(NativePath(from).c_str(), 0644), 0);
  MoveFileOver(from, dir / u"link");
  EXPECT_FALSE(IsLink(dir / u"link"));
  EXPECT_EQ(dir.Read(u"link"), "new");
  EXPECT_EQ(ModeOf(dir / u"link"), 0644u);
  EXPECT_EQ(outside.Read(u"target"), "someone else's");
}

}  // namespace
}  // namespace update
