// File-system behaviour that is Linux's own: separators, special files,
// symbolic links and modes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/files.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// The two conversions undo each other: separators swap and the text changes between UTF-8 and
// UTF-16. The second expectation spells out the bytes, E4 B8 AD for U+4E2D, so it pins the
// encoding itself.
TEST(Paths, CoreFormUsesBackslashes) {
  EXPECT_EQ(CorePath("/opt/app/中"), u"\\opt\\app\\中");
  EXPECT_EQ(NativePath(u"\\opt\\app\\中"), "/opt/app/\xE4\xB8\xAD");
}

TEST(OrdinaryFile, SpecialFilesDoNotCount) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo(dir.Native().append("/fifo").c_str(), 0600), 0);
  // A FIFO has a name on the disk but is no regular file, so the two questions must get different
  // answers. Neither check may open it, as opening a FIFO for reading waits for a writer.
  EXPECT_FALSE(OrdinaryFileExists(dir / u"fifo"));
  EXPECT_TRUE(PathExists(dir / u"fifo"));
}

void Link(const std::string& target, const std::u16string& link) {
  // The target goes into the link as given, with no conversion, so callers pass it in native form.
  // A relative target counts from the link's own folder and need not exist; only the link's place
  // is in core form.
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
  // This link names itself and the next one names nothing, so neither can be resolved to a file or
  // a folder.
  Link("self", dir / u"self");
  Link("missing", dir / u"dangling");
  std::vector<std::u16string> followed, not_followed;
  for (const FolderItem& item : ListFolder(dir.Path())) followed.push_back(item.name);
  for (const FolderItem& item : ListFolder(dir.Path(), Links::kDoNotFollow)) not_followed.push_back(item.name);
  // A followed link is sorted as what it leads to: loop and to_outside stand among the folders,
  // to_file among the files. The two links that lead nowhere are left out without an error.
  EXPECT_EQ(followed, (std::vector<std::u16string>{u"folder", u"loop", u"to_outside", u"a.txt", u"to_file"}));
  EXPECT_EQ(not_followed, (std::vector<std::u16string>{u"folder", u"a.txt"}));
  // Through the link the outside folder's one entry, o.txt, is seen. Without following, the same
  // path raises instead of giving an empty list, so a caller cannot take a linked folder for an
  // empty one.
  EXPECT_EQ(ListFolder(dir / u"to_outside").size(), 1u);
  EXPECT_THROW((void)ListFolder(dir / u"to_outside", Links::kDoNotFollow), Error);
  EXPECT_TRUE(IsLink(dir / u"to_outside"));
  // IsLink asks about the name itself, so a link with no target still counts, while a name that is
  // not there gives false and no error.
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
  // The expected paths start from the resolved temporary folders, because the path to those may
  // itself run through a link.
  const std::u16string real = RealPath(dir.Path()).value();
  const std::u16string real_outside = RealPath(outside.Path()).value();
  EXPECT_EQ(RealPath(dir / u"inside\\sub\\f"), real + u"\\real\\sub\\f");
  // inside becomes real; new and deeper do not exist and are appended as they stand, and the
  // trailing separator goes.
  EXPECT_EQ(RealPath(dir / u"inside\\new\\deeper\\"), real + u"\\real\\new\\deeper");
  EXPECT_EQ(RealPath(dir / u"out\\new"), real_outside + u"\\new");
  EXPECT_EQ(RealPath(dir / u"real\\.\\sub"), real + u"\\real\\sub");
  // A merely missing part is kept, but these have no real place to name: a link to nothing, a link
  // that goes round for ever, and a ".." that steps back out of a folder that is not there.
  EXPECT_EQ(RealPath(dir / u"dangling\\x"), std::nullopt);
  EXPECT_EQ(RealPath(dir / u"loop\\x"), std::nullopt);
  EXPECT_EQ(RealPath(dir / u"missing\\..\\x"), std::nullopt);
}

TEST(RealParentLiesIn, FollowsLinksThatStayInsideOnly) {
  TempFolder dir;
  TempFolder outside;
  dir.Write(u"app/lib.v2/a", "");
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
  // For lib\new\deeper\a the link leads to app\lib.v2 and the missing folders are kept below it,
  // so it is inside. self\self\a comes back to app each time. sibling leads to app2, next to app,
  // and dangling has no real place, which counts as outside.
  for (const Case& c : {Case{u"a.txt", true}, Case{u"lib\\a", true}, Case{u"lib\\new\\deeper\\a", true},
                        Case{u"self\\self\\a", true}, Case{u"new\\a", true}, Case{u"data\\a", false},
                        Case{u"data\\new\\a", false}, Case{u"sibling\\x", false}, Case{u"dangling\\a", false}}) {
    EXPECT_EQ(RealParentLiesIn(app + u"\\" + c.place, app), c.inside) << ToUtf8(c.place);
  }
  // The file itself may be a link: it is replaced, not written through.
  Link(outside.Native(), dir / u"app\\file_link");
  // Just the parent is resolved, here app itself; the last part may point outside without changing
  // the answer.
  EXPECT_TRUE(RealParentLiesIn(dir / u"app\\file_link", app));
  // A folder whose name only starts like the folder's is not inside it.
  EXPECT_FALSE(RealParentLiesIn(dir / u"app2\\x", app));
  // The parent here is the folder that holds app, and a folder above is not inside either.
  EXPECT_FALSE(RealParentLiesIn(dir / u"x", app));
}

mode_t ModeOf(const std::u16string& path) {
  struct stat st {};
  // lstat describes a link itself, not what it points to. When it fails, the expectation is
  // recorded and the zeroed struct makes the result 0.
  EXPECT_EQ(::lstat(NativePath(path).c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // 02711 comes back whole.
  return st.st_mode & 07777;
}

TEST(MoveFileOver, ReplacedFileHandsOnItsModeNewFileKeepsItsOwn) {
  TempFolder dir;
  struct Case {
    const char16_t* name;
    mode_t moved_mode;
    // Without a value, no file stands at the target before the move.
    std::optional<mode_t> replaced_mode;
    mode_t expected;
  };
  for (const Case& c : {Case{u"exe", 0644, 0755, 0755}, Case{u"key", 0644, 0600, 0600},
                        Case{u"setgid", 0644, 02711, 02711}, Case{u"new", 0640, std::nullopt, 0640}}) {
    const std::u16string from = dir.Write(std::u16string(u"staged_") + c.name, "new");
    // The mode is set explicitly because the one a new file gets depends on the process's umask.
    ASSERT_EQ(::chmod(NativePath(from).c_str(), c.moved_mode), 0);
    const std::u16string to = dir / c.name;
    if (c.replaced_mode) {
      dir.Write(c.name, "old content");
      ASSERT_EQ(::chmod(NativePath(to).c_str(), *c.replaced_mode), 0);
    }
    // For exe, a staged 0644 file lands on a 0755 one and must end as 0755, so a replaced program
    // stays executable; key must not become readable to others by the same move.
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
  // The link's target gets a mode unlike the staged file's 0644, so a mode wrongly taken through
  // the link would show below.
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

TEST(Permissions, HandedOnFromARegularFileOnly) {
  TempFolder dir;
  const std::u16string old_file = dir.Write(u"old", "old");
  const std::u16string staged = dir.Write(u"staged", "new");
  ASSERT_EQ(::chmod(NativePath(old_file).c_str(), 0750), 0);
  ASSERT_EQ(::chmod(NativePath(staged).c_str(), 0644), 0);
  HandOnPermissions(old_file, staged);
  EXPECT_EQ(ModeOf(staged), 0750u);
  Link("old", dir / u"link");
  // The mode goes back to 0644 first; otherwise the 0750 handed on above would hide a wrong
  // hand-on through the link. Neither a link nor a missing source raises.
  ASSERT_EQ(::chmod(NativePath(staged).c_str(), 0644), 0);
  HandOnPermissions(dir / u"link", staged);
  HandOnPermissions(dir / u"missing", staged);
  EXPECT_EQ(ModeOf(staged), 0644u);
}

// The disk is full: /dev/full takes no byte.
TEST(Failures, FullDiskSaysSo) {
  const std::uint8_t byte = 1;
  // Opening the device succeeds, so the writer stands outside the try block; the failure may come
  // from either the write or the sync.
  FileWriter writer(u"\\dev\\full");
  try {
    writer.Write(&byte, 1);
    writer.Sync();
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(ToUtf8(e.Description()), "磁盘空间不足: /dev/full");
  }
}

// A write beyond the process's file-size limit fails with its reason; the
// process is not ended by the signal that comes with it.
TEST(Failures, FileSizeLimitSaysSoAndTheProcessLives) {
  TempFolder dir;
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without privileges.
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::vector<std::uint8_t> bytes(8192, 'x');
  std::u16string description;
  try {
    FileWriter writer(dir / u"big");
    // The first 4096 bytes fill the file exactly to the limit and pass; the next write starts at
    // the limit and has no room for a byte.
    writer.Write(bytes.data(), 4096);
    writer.Write(bytes.data(), bytes.size());
  } catch (const Error& e) {
    description = e.Description();
  }
  // The limit holds for the whole process, so it is restored before the description is checked;
  // later tests would otherwise run under it.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  EXPECT_EQ(ToUtf8(description), "文件太大,超出了允许的大小: " + NativePath(dir / u"big"));
}

// A folder on another file system than the temporary folder's: a tmpfs.
class OtherFileSystem {
 public:
  OtherFileSystem() {
    char name[] = "/dev/shm/update-test-XXXXXX";
    // mkdtemp writes the final name into the array, which therefore cannot be a literal. On
    // failure path_ stays empty, which the destructor skips and the test checks for.
    if (::mkdtemp(name)) path_ = name;
  }
  ~OtherFileSystem() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  [[nodiscard]] const std::string& Native() const { return path_; }

 private:
  std::string path_;
};

dev_t DeviceOf(const std::string& path) {
  struct stat st {};
  // Device numbers tell file systems apart; 0 stands for a path that could not be examined.
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Across file systems a move is a copy: failed at any of its steps, it
// leaves the source whole and nothing at the target; a rename that would
// cross reports so and changes nothing.
TEST(MoveFileOver, CopyAcrossFileSystemsThatFailsLeavesNoFragment) {
  TempFolder dir;
  OtherFileSystem other;
  ASSERT_FALSE(other.Native().empty());
  // If both folders were on one file system, the move would be a plain rename and no copy would be
  // tested.
  ASSERT_NE(DeviceOf(other.Native()), DeviceOf(dir.Native()));
  std::string bytes(5 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string source = other.Native() + "/staged.bin";
  testing::WriteFile(source, bytes);
  EXPECT_FALSE(RenameOnSameFileSystem(CorePath(source), dir / u"renamed.bin"));
  EXPECT_FALSE(PathExists(dir / u"renamed.bin"));
  int failed = 0;
  // Each round fails one step later than the last. A failed round must leave the starting state,
  // as the next one uses the same source; the loop ends when the fault number lies beyond the last
  // step and the move went through.
  for (std::uint64_t step = 1;; ++step) {
    WatchFileSteps(FileFault{step, FileFaultAction::kFail});
    try {
      MoveFileOver(CorePath(source), dir / u"target.bin");
    } catch (const Error& e) {
      EXPECT_TRUE(e.Description().starts_with(u"磁盘空间不足") || e.Description().starts_with(u"拒绝访问"))
          << ToUtf8(e.Description());
    }
    // The results are read before watching stops, and watching stops before the RemoveFile below,
    // which is a step too.
    const bool reached = FileFaultReached();
    const std::vector<FileStep> steps = WatchedFileSteps();
    StopWatchingFileSteps();
    if (!reached) break;
    ++failed;
    SCOPED_TRACE("failed at step " + std::to_string(step) + ": " + ToUtf8(steps.back().kind));
    EXPECT_EQ(testing::ReadFile(source), bytes);
    // Only the source's removal comes after a whole copy.
    if (steps.back().kind == u"remove") {
      // The copy is already complete when removing the source fails, so both files exist; the
      // target is removed by hand to let the next round start without it.
      EXPECT_EQ(dir.Read(u"target.bin"), bytes);
      RemoveFile(dir / u"target.bin");
    }
    EXPECT_FALSE(PathExists(dir / u"target.bin"));
  }
  EXPECT_GE(failed, 3) << "the move itself, the target's creation and at least one piece of the copy";
  EXPECT_EQ(dir.Read(u"target.bin"), bytes);
  EXPECT_FALSE(std::filesystem::exists(source));
}

TEST(FileSteps, SyncingAFolderIsAStep) {
  TempFolder dir;
  // The same call without a fault must pass first, so the throw below can only come from the hook.
  SyncFolder(dir.Path());
  WatchFileSteps(FileFault{1, FileFaultAction::kFail});
  EXPECT_THROW(SyncFolder(dir.Path()), Error);
  StopWatchingFileSteps();
}

}  // namespace
}  // namespace update
