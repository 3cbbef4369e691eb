/*
 * Checks the file-system calls whose results must be the same on every platform, working in
 * temporary folders with paths in the backslash form. The first tests look at single calls: what
 * they return, what they leave on the disk, and which failure they raise for which path. Later
 * ones use the step hook: WatchFileSteps arms it after the setup, the call under test runs,
 * FileFaultReached and WatchedFileSteps are read, and StopWatchingFileSteps ends it. The hook's
 * state lies outside the test objects, so a test that arms it must also stop it. Snapshot and a
 * trial run that counts steps let the fault tests compare the disk before and after.
 */
#include "platform/files/file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

TEST(OrdinaryFile, RegularFilesCountDotNamesIncluded) {
  TempFolder dir;
  dir.Write(u"a.txt", "x");
  dir.Write(u".env", "x");
  dir.Write(u"sub/.config/b.txt", "x");
  dir.Write(u"sub/b.txt", "x");
  EXPECT_TRUE(OrdinaryFileExists(dir / u"a.txt"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u"sub\\b.txt"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u".env"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u"sub\\.config\\b.txt"));
  // The leading dot changes nothing either way: .config is refused because it is a folder, while
  // .env counts because it is a regular file.
  EXPECT_FALSE(OrdinaryFileExists(dir / u"sub\\.config"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u"sub"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u"missing"));
  EXPECT_TRUE(PathExists(dir / u"sub"));
  EXPECT_TRUE(FolderExists(dir / u"sub"));
  EXPECT_FALSE(FolderExists(dir / u"a.txt"));
}

// A part of a file in blocks: from its offset, no further than its
// length or the file's end; a missing file raises.
TEST(ReadFilePart, GivesTheBytesOfThePartInBlocks) {
  TempFolder dir;
  std::string bytes(10000, '\0');
  // Neighbouring bytes differ, so a part that starts a little too early or too late does not
  // compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  const std::u16string path = dir.Write(u"f", bytes);
  struct Case {
    std::uint64_t offset, length;
    std::size_t block;
  };
  // The first case comes as blocks of at most 4096 bytes. 9000+5000 runs past the end and gives
  // the last 1000 bytes; starting exactly at the end, or asking for length 0, gives nothing and
  // does not raise.
  for (const Case& c : {Case{0, 10000, 4096}, Case{4096, 4096, 1000}, Case{9000, 5000, 512}, Case{10000, 10, 64},
                        Case{3, 0, 64}}) {
    std::string read;
    std::size_t biggest = 0;
    ReadFilePartInBlocks(path, c.offset, c.length, c.block, [&](const std::uint8_t* data, std::size_t n) {
      read.append(reinterpret_cast<const char*>(data), n);
      biggest = std::max(biggest, n);
    });
    // substr throws for a start beyond the string's end, so the offset is held to the size; it
    // shortens a too long length by itself, just as the call under test must.
    const std::size_t from = std::min<std::size_t>(c.offset, bytes.size());
    EXPECT_EQ(read, bytes.substr(from, c.length)) << c.offset << "+" << c.length;
    // Only the upper bound is checked, as the last block may be shorter. With nothing to read the
    // callback leaves biggest at 0.
    EXPECT_LE(biggest, c.block);
  }
  EXPECT_THROW(ReadFilePartInBlocks(dir / u"missing", 0, 1, 64, [](const std::uint8_t*, std::size_t) {}), Error);
}

TEST(Folders, CreateNeedsParentAndReportsTakenName) {
  TempFolder dir;
  CreateFolder(dir / u"new");
  EXPECT_TRUE(FolderExists(dir / u"new"));
  try {
    // An existing folder is a failure, not a success, so a caller learns that the folder is not
    // its own new one.
    CreateFolder(dir / u"new");
    FAIL();
  } catch (const Error& e) {
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the phrase; the path follows it.
    EXPECT_EQ(e.Description().rfind(u"文件已存在", 0), 0u);
  }
  // Only one level is created: x is missing, so x\y cannot be made.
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
  // The refused rename must leave the target's content as it was.
  EXPECT_EQ(dir.Read(u"b"), "2");
  // A file's own name is taken by the file itself, yet renaming to it must pass and keep the file,
  // which the next line renames for real.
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
  // RemoveFile raises for a file that is already gone; RemoveFileQuietly is the call that does
  // not.
  EXPECT_THROW(RemoveFile(dir / u"stage\\a"), Error);
  // The folder still holds sub/b, so this also shows that DeleteFolder removes content at depth,
  // unlike RemoveFolder.
  DeleteFolder(dir / u"stage");
  EXPECT_FALSE(PathExists(dir / u"stage"));
  EXPECT_THROW(DeleteFolder(dir / u"stage"), Error);
  EXPECT_THROW(RemoveFile(dir / u"stage"), Error);
}

TEST(RemoveFileQuietly, RemovesAFileAndLeavesAnythingElseWithoutRaising) {
  struct Case {
    const char16_t* name;
    // True only where the call is expected to take something away; for a missing name there is
    // nothing to take.
    bool gone_after;
  };
  for (const Case& c : {Case{u"file", true}, Case{u"missing", false}, Case{u"folder", false}}) {
    SCOPED_TRACE(ToUtf8(c.name));
    TempFolder dir;
    dir.Write(u"file", "x");
    dir.Write(u"folder/inside", "x");
    const bool there_before = PathExists(dir / c.name);
    EXPECT_NO_THROW(RemoveFileQuietly(dir / c.name));
    // Worked through: file was there and goes, so false; missing was not there, so false; folder
    // was there and stays, so true.
    EXPECT_EQ(PathExists(dir / c.name), there_before && !c.gone_after);
  }
}

TEST(CopyFolder, CopiesTreeAndReplacesWhenAsked) {
  TempFolder dir;
  dir.Write(u"from/a", "new a");
  dir.Write(u"from/sub/deeper/b", "new b");
  // The old content is longer than the new, so a copy that wrote over it without cutting the file
  // would leave a tail.
  dir.Write(u"to/a", "old a, longer");
  dir.Write(u"to/keep", "kept");
  // Without leave to replace, the taken name a makes the copy raise.
  EXPECT_THROW(CopyFolder(dir / u"from", dir / u"to", false), Error);
  CopyFolder(dir / u"from", dir / u"to", true);
  EXPECT_EQ(dir.Read(u"to/a"), "new a");
  EXPECT_EQ(dir.Read(u"to/sub/deeper/b"), "new b");
  // Copying merges into the target: a file the source does not have stays there.
  EXPECT_EQ(dir.Read(u"to/keep"), "kept");
  EXPECT_EQ(dir.Read(u"from/a"), "new a");
}

TEST(ListFolder, FoldersFirstThenFilesByName) {
  TempFolder dir;
  dir.Write(u"b", "22");
  dir.Write(u"a", "1");
  dir.Write(u"z/x", "");
  dir.Write(u"c/x", "");
  // The files were written out of order, so c, z, a, b can only come from sorting: z stands before
  // a because folders come first.
  const auto items = ListFolder(dir.Path());
  ASSERT_EQ(items.size(), 4u);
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
  // Ten bytes are replaced by three; the size check below would give 10 if the file were not cut.
  dir.Write(u"f", "0123456789");
  const std::uint8_t three[] = {1, 2, 3};
  WriteFileBytes(dir / u"f", three, 3);
  EXPECT_EQ(ReadFileBytes(dir / u"f"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(FileSize(dir / u"f"), 3u);
  EXPECT_THROW(WriteFileBytes(dir / u"no\\f", three, 3), Error);
  EXPECT_THROW((void)ReadFileBytes(dir / u"missing"), Error);
}

TEST(MoveFileOver, ReplacesOrCreatesAndTheSourceGoes) {
  TempFolder dir;
  dir.Write(u"old", "old content, longer");
  for (const char16_t* name : {u"old", u"new"}) {
    const std::u16string from = dir.Write(std::u16string(u"staged_") + name, "new");
    MoveFileOver(from, dir / name);
    EXPECT_EQ(dir.Read(name), "new") << ToUtf8(name);
    EXPECT_FALSE(PathExists(from)) << ToUtf8(name);
  }
  // A folder is not replaced.
  dir.Write(u"folder/inside", "kept");
  const std::u16string from = dir.Write(u"staged", "new");
  // A refused move must leave both sides whole: the folder keeps its content and the staged file
  // is still there to use again.
  EXPECT_THROW(MoveFileOver(from, dir / u"folder"), Error);
  EXPECT_EQ(dir.Read(u"folder/inside"), "kept");
  EXPECT_EQ(dir.Read(u"staged"), "new");
}

// The same failure has the same kind and reads the same on every platform,
// naming the path.
TEST(Failures, SayWhatWentWrongAndWhere) {
  TempFolder dir;
  const std::u16string file = dir.Write(u"file", "x");
  const std::u16string folder = dir / u"folder";
  CreateFolder(folder);
  const std::u16string missing = dir / u"missing";
  const std::uint8_t byte = 1;
  struct Case {
    const char* call;
    std::function<void()> run;
    FailureKind kind;
    // The path the message must name. For a call with two paths this is the one at fault, the
    // target when it is taken and the source when it is missing.
    std::u16string path;
  };
  // Every call here is meant to fail without changing anything, so all cases share one folder.
  // Where a parent is missing, the failure names the whole path that was asked for, not the
  // missing parent.
  const Case cases[] = {
      {"CreateFolder taken", [&] { CreateFolder(folder); }, FailureKind::kExists, folder},
      {"CreateFolder no parent", [&] { CreateFolder(missing + u"\\x"); }, FailureKind::kNotFound, missing + u"\\x"},
      {"RenameFile taken", [&] { RenameFile(file, folder); }, FailureKind::kExists, folder},
      {"RenameFile missing", [&] { RenameFile(missing, dir / u"y"); }, FailureKind::kNotFound, missing},
      {"RemoveFile missing", [&] { RemoveFile(missing); }, FailureKind::kNotFound, missing},
      {"RemoveFile folder", [&] { RemoveFile(folder); }, FailureKind::kIsAFolder, folder},
      {"DeleteFolder missing", [&] { DeleteFolder(missing); }, FailureKind::kNotFound, missing},
      {"FileSize missing", [&] { (void)FileSize(missing); }, FailureKind::kNotFound, missing},
      {"ListFolder missing", [&] { (void)ListFolder(missing); }, FailureKind::kNotFound, missing},
      {"ListFolder file", [&] { (void)ListFolder(file); }, FailureKind::kNotAFolder, file},
      {"ReadFileBytes missing", [&] { (void)ReadFileBytes(missing); }, FailureKind::kNotFound, missing},
      {"ReadFileBytes folder", [&] { (void)ReadFileBytes(folder); }, FailureKind::kIsAFolder, folder},
      {"WriteFileBytes no folder", [&] { WriteFileBytes(missing + u"\\f", &byte, 1); }, FailureKind::kNotFound,
       missing + u"\\f"},
      {"WriteFileBytes folder", [&] { WriteFileBytes(folder, &byte, 1); }, FailureKind::kIsAFolder, folder},
      {"FileWriter folder", [&] { FileWriter writer(folder); }, FailureKind::kIsAFolder, folder},
      {"MoveFileOver missing", [&] { MoveFileOver(missing, dir / u"z"); }, FailureKind::kNotFound, missing},
      {"RemoveFolder not empty", [&] { RemoveFolder(dir.Path()); }, FailureKind::kNotEmpty, dir.Path()},
      {"RemoveFolder missing", [&] { RemoveFolder(missing); }, FailureKind::kNotFound, missing},
      {"RenameOnSameFileSystem taken", [&] { (void)RenameOnSameFileSystem(file, folder); }, FailureKind::kExists, folder},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.call << ": no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.Kind(), c.kind) << c.call;
      // The expected text is the kind's description, a colon and the path in native form. Both
      // sides are turned into UTF-8 so that a mismatch prints readably.
      EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(DescribeFailure(c.kind) + u": " + FromUtf8(NativePath(c.path))))
          << c.call;
    }
  }
}

TEST(Writer, AppendsAndSyncs) {
  TempFolder dir;
  const std::uint8_t ab[] = {'a', 'b'};
  // The first round starts the file and the next two continue it, each through a new writer: three
  // times two bytes give ababab.
  for (const WriteMode mode : {WriteMode::kReplace, WriteMode::kAppend, WriteMode::kAppend}) {
    FileWriter writer(dir / u"journal", mode);
    writer.Write(ab, 2);
    writer.Sync();
    writer.Close();
  }
  EXPECT_EQ(dir.Read(u"journal"), "ababab");
  // Opened without a mode, the writer empties an existing file even if nothing is written.
  FileWriter emptied(dir / u"journal");
  emptied.Close();
  EXPECT_EQ(dir.Read(u"journal"), "");
}

TEST(Folders, RemoveFolderTakesOnlyAnEmptyOne) {
  TempFolder dir;
  dir.Write(u"full/a", "kept");
  CreateFolder(dir / u"empty");
  RemoveFolder(dir / u"empty");
  EXPECT_FALSE(PathExists(dir / u"empty"));
  // A folder with content is refused and kept, so this call cannot lose files that a caller forgot
  // about.
  EXPECT_THROW(RemoveFolder(dir / u"full"), Error);
  EXPECT_EQ(dir.Read(u"full/a"), "kept");
}

TEST(Rename, OnOneFileSystemRenamesFilesAndFolders) {
  TempFolder dir;
  dir.Write(u"a", "1");
  dir.Write(u"f/x", "2");
  // True means the rename was done. The file changes folder here, and the next line renames that
  // folder, so b must travel along with x.
  EXPECT_TRUE(RenameOnSameFileSystem(dir / u"a", dir / u"f\\b"));
  EXPECT_TRUE(RenameOnSameFileSystem(dir / u"f", dir / u"g"));
  EXPECT_EQ(dir.Read(u"g/b"), "1");
  EXPECT_EQ(dir.Read(u"g/x"), "2");
  EXPECT_FALSE(PathExists(dir / u"a"));
}

TEST(RemoveFileOrMoveAside, RemovesAFileNobodyUses) {
  TempFolder dir;
  dir.Write(u"backup", "old");
  // Nothing holds the file, so it is removed outright; an empty folder afterwards shows that it
  // was not merely moved to another name.
  RemoveFileOrMoveAside(dir / u"backup", dir / u"app.exe");
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

// Every name and byte below the folder, to see that nothing changed.
std::vector<std::string> Snapshot(const TempFolder& dir, const std::u16string& relative = u"") {
  std::vector<std::string> lines;
  // ListFolder gives a fixed order, so two snapshots of the same tree compare equal line by line.
  // By default it follows links, so a link back to a folder above would be entered again and
  // again: use this only on trees without such links.
  for (const FolderItem& item : ListFolder(dir.Path() + relative)) {
    // The relative path is empty at the top and starts with a separator below it, so it can be put
    // straight after the folder's path. For dir.Read that first separator is cut off again.
    const std::u16string place = relative + u"\\" + item.name;
    if (item.is_folder) {
      lines.push_back(ToUtf8(place) + "\\");
      for (std::string& line : Snapshot(dir, place)) lines.push_back(std::move(line));
    } else {
      lines.push_back(ToUtf8(place) + "=" + dir.Read(place.substr(1)));
    }
  }
  return lines;
}

// The test hook: each call that changes the disk is a step. Failed at its
// first step, a call raises the failure the system would give and changes
// nothing; aborted there, it throws FileStepAborted and changes nothing.
TEST(FileSteps, AFailedOrAbortedStepChangesNothing) {
  struct Case {
    const char* call;
    std::function<void(const TempFolder&)> run;
    // The text expected when the first step fails; an aborted step carries no such text and is
    // checked by its path alone.
    std::u16string description;
    std::u16string path;  // below the folder
  };
  const std::uint8_t byte = 1;
  // Steps that create or write fail as a full disk, those that remove, rename or set permissions
  // as access denied. The path is that of the first step: CopyFolder names the folder it would
  // create, MoveFileOver its source, and HandOnPermissions the file that would get the mode.
  const Case cases[] = {
      {"CreateFolder", [](const TempFolder& d) { CreateFolder(d / u"new"); }, u"磁盘空间不足", u"new"},
      {"RemoveFolder", [](const TempFolder& d) { RemoveFolder(d / u"empty"); }, u"拒绝访问", u"empty"},
      {"DeleteFolder", [](const TempFolder& d) { DeleteFolder(d / u"folder"); }, u"拒绝访问", u"folder"},
      {"RenameFile", [](const TempFolder& d) { RenameFile(d / u"file", d / u"b"); }, u"拒绝访问", u"file"},
      {"RenameOnSameFileSystem", [](const TempFolder& d) { (void)RenameOnSameFileSystem(d / u"file", d / u"b"); },
       u"拒绝访问", u"file"},
      {"RemoveFile", [](const TempFolder& d) { RemoveFile(d / u"file"); }, u"拒绝访问", u"file"},
      {"RemoveFileOrMoveAside", [](const TempFolder& d) { RemoveFileOrMoveAside(d / u"file", d / u"file"); },
       u"拒绝访问", u"file"},
      {"HandOnPermissions", [](const TempFolder& d) { HandOnPermissions(d / u"file", d / u"folder\\in"); },
       u"拒绝访问", u"folder\\in"},
      {"MoveFileOver", [](const TempFolder& d) { MoveFileOver(d / u"file", d / u"folder\\in"); }, u"拒绝访问",
       u"file"},
      {"CopyFolder", [](const TempFolder& d) { CopyFolder(d / u"folder", d / u"copy", false); }, u"磁盘空间不足",
       u"copy"},
      {"WriteFileBytes", [&](const TempFolder& d) { WriteFileBytes(d / u"file", &byte, 1); }, u"磁盘空间不足",
       u"file"},
      {"FileWriter", [](const TempFolder& d) { FileWriter writer(d / u"file", WriteMode::kAppend); }, u"磁盘空间不足",
       u"file"},
  };
  for (const Case& c : cases) {
    for (const FileFaultAction action : {FileFaultAction::kFail, FileFaultAction::kAbort}) {
      SCOPED_TRACE(std::string(c.call) + (action == FileFaultAction::kFail ? " failed" : " aborted"));
      // Each case and action gets a fresh folder, so one call's effects cannot show up in
      // another's snapshot.
      TempFolder dir;
      dir.Write(u"file", "content");
      dir.Write(u"folder/in", "inside");
      CreateFolder(dir / u"empty");
      const std::vector<std::string> before = Snapshot(dir);
      // The hook is armed after the setup, because CreateFolder is a step itself and would
      // otherwise use up the fault.
      WatchFileSteps(FileFault{1, action});
      try {
        c.run(dir);
        // This records a failure without leaving the test, so the hook is still stopped below.
        ADD_FAILURE() << "no failure";
      } catch (const Error& e) {
        EXPECT_EQ(action, FileFaultAction::kFail);
        EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(c.description + u": " + FromUtf8(NativePath(dir / c.path))));
      } catch (const FileStepAborted& aborted) {
        // An aborted step must not arrive as an Error: the handler above would take it, and code
        // that cleans up after an Error would run where a crash is being played.
        EXPECT_EQ(action, FileFaultAction::kAbort);
        EXPECT_EQ(aborted.path, dir / c.path);
      }
      // Shows that the exception came from the hook and not from some failure of the system before
      // the first step.
      EXPECT_TRUE(FileFaultReached());
      StopWatchingFileSteps();
      EXPECT_EQ(Snapshot(dir), before);
    }
  }
}

// A failure at any step leaves the old content whole and no temporary file;
// a crash there leaves the old content or the new one, never a mix.
TEST(ReplaceFileContent, EveryStepFailedOrAbortedLeavesOneWholeContent) {
  // Both texts are 16 bytes long, so the file's size tells nothing and the whole content is
  // compared.
  const std::string old_text = "20261217000000\r\n";
  const std::string new_text = "20261218000000\r\n";
  const std::vector<std::uint8_t> new_bytes(new_text.begin(), new_text.end());
  std::size_t steps = 0;
  std::size_t rename_step = 0;  // from 1
  {
    TempFolder dir;
    dir.Write(u"update.sequence", old_text);
    // A trial run without a fault counts the steps, as their number differs between platforms, and
    // finds the rename among them.
    WatchFileSteps();
    ReplaceFileContent(dir / u"update.sequence", new_bytes);
    const std::vector<FileStep> seen = WatchedFileSteps();
    steps = seen.size();
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // Steps are numbered from 1 when a fault is set, but the list counts from 0.
      if (seen[i].kind == u"rename") rename_step = i + 1;
    }
    StopWatchingFileSteps();
    EXPECT_EQ(dir.Read(u"update.sequence"), new_text);
    // One entry means that the temporary file has become the target and left nothing beside it.
    EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
  }
  ASSERT_GE(steps, 3u);  // write, sync, rename (and, on POSIX, the folder's sync)
  // Zero would mean that no rename was recorded, and the division into old and new content below
  // would have no meaning.
  ASSERT_GT(rename_step, 0u);
  // Every step is tried with both actions, each time on a new folder that holds the old text.
  for (std::uint64_t at = 1; at <= steps; ++at) {
    for (const FileFaultAction action : {FileFaultAction::kFail, FileFaultAction::kAbort}) {
      SCOPED_TRACE("step " + std::to_string(at) + (action == FileFaultAction::kFail ? " failed" : " aborted"));
      TempFolder dir;
      dir.Write(u"update.sequence", old_text);
      WatchFileSteps(FileFault{at, action});
      bool failed = false;
      try {
        ReplaceFileContent(dir / u"update.sequence", new_bytes);
      } catch (const Error&) {
        failed = true;
      } catch (const FileStepAborted&) {
        failed = true;
      }
      StopWatchingFileSteps();
      EXPECT_TRUE(failed);
      const std::string now = dir.Read(u"update.sequence");
      // Up to the rename the old content stays.
      if (at <= rename_step) {
        EXPECT_EQ(now, old_text);
      } else {
        // The call still raises although the new content is in place, so a caller cannot take a
        // failure as proof that the old content is still there.
        EXPECT_EQ(now, new_text);
      }
      // Only an ordinary failure gives the call a chance to clean up. After an abort, as after a
      // crash, a temporary file may remain, so the entries are not counted.
      if (action == FileFaultAction::kFail) {
        EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
      }
    }
  }
}

TEST(ReplaceFileContent, CreatesAMissingFileAndFailsInAMissingFolder) {
  TempFolder dir;
  const std::uint8_t bytes[] = {'7'};
  ReplaceFileContent(dir / u"new", bytes);
  EXPECT_EQ(dir.Read(u"new"), "7");
  // The file may be missing but its folder may not: no folder is created on the way.
  EXPECT_THROW(ReplaceFileContent(dir / u"no\\f", bytes), Error);
}

TEST(FileSteps, AreRecordedInOrderAndAFaultBeyondThemIsNotReached) {
  TempFolder dir;
  // The fault number lies far beyond the five steps below, so the calls run normally while their
  // steps are recorded.
  WatchFileSteps(FileFault{100, FileFaultAction::kFail});
  const std::uint8_t byte = 1;
  {
    // The writer lives in its own scope so that it is closed before the rename; on Windows an open
    // file can stand in the way of one.
    FileWriter writer(dir / u"journal");
    writer.Write(&byte, 1);
    writer.Sync();
  }
  RenameFile(dir / u"journal", dir / u"renamed");
  RemoveFile(dir / u"renamed");
  const std::vector<FileStep> steps = WatchedFileSteps();
  EXPECT_FALSE(FileFaultReached());
  StopWatchingFileSteps();
  std::vector<std::u16string> kinds;
  for (const FileStep& step : steps) kinds.push_back(step.kind);
  // Opening the new file, writing, syncing, renaming and removing are one step each, in the order
  // of the calls; closing the writer adds none.
  EXPECT_EQ(kinds, (std::vector<std::u16string>{u"create", u"write", u"sync", u"rename", u"remove"}));
  // A rename is recorded under the old path, not the new one.
  EXPECT_EQ(steps[3].path, dir / u"journal");
}

TEST(RealPath, ExistingPartsResolvedMissingPartsKept) {
  TempFolder dir;
  dir.Write(u"real/sub/f", "");
  const std::u16string real = RealPath(dir.Path()).value();
  EXPECT_EQ(RealPath(dir / u"real\\sub\\f"), real + u"\\real\\sub\\f");
  // Nothing from new onward exists; those parts are appended unchanged, without the trailing
  // separator.
  EXPECT_EQ(RealPath(dir / u"real\\new\\deeper\\"), real + u"\\real\\new\\deeper");
  EXPECT_EQ(RealPath(dir / u"real\\.\\sub"), real + u"\\real\\sub");
  // A ".." is resolved where the part before it exists: sub\..\sub comes back to sub.
  EXPECT_EQ(RealPath(dir / u"real\\sub\\..\\sub"), real + u"\\real\\sub");
}

TEST(RealParentLiesIn, PlainFoldersByTheirPlace) {
  TempFolder dir;
  dir.Write(u"app/sub/a", "");
  dir.Write(u"app2/x", "");
  const std::u16string app = dir / u"app";
  struct Case {
    std::u16string path;
    bool inside;
  };
  // The ".." parts are resolved before places are compared. app\sub\..\a stays in app, while
  // app\..\app2\x starts with app's own path and still lies outside. Missing folders such as
  // new\deep are judged by where they would be.
  for (const Case& c : {Case{app + u"\\a.txt", true}, Case{app + u"\\sub\\a", true}, Case{app + u"\\new\\deep\\a", true},
                        Case{app + u"\\sub\\..\\a", true}, Case{app + u"\\..\\app2\\x", false},
                        Case{dir / u"app2\\x", false}, Case{dir / u"x", false}}) {
    EXPECT_EQ(RealParentLiesIn(c.path, app), c.inside) << ToUtf8(c.path);
  }
}

// Far beyond the 260 characters of Windows' old path limit.
TEST(LongPaths, EveryCallReachesDeepFiles) {
  TempFolder dir;
  std::u16string deep = dir / u"top";
  CreateFolder(deep);
  for (char16_t letter = u'a'; letter < u'a' + 12; ++letter) {
    // Twelve folders named with 30 letters each, from a to l, add 12 times 31 characters with
    // their separators. They are made one at a time because CreateFolder needs the parent to
    // exist.
    deep += u"\\" + std::u16string(30, letter);
    CreateFolder(deep);
  }
  // The names below the temporary folder come to 376 characters with \top, so that folder's own
  // path must have at least 25 for this to hold.
  ASSERT_GT(deep.size(), 400u);
  const std::u16string file = deep + u"\\文件.txt";
  const std::uint8_t bytes[] = {'x', 'y'};
  WriteFileBytes(file, bytes, 2);
  EXPECT_TRUE(OrdinaryFileExists(file));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_EQ(FileSize(file), 2u);
  EXPECT_EQ(SizeOfOpenedFile(file), 2u);
  EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{'x', 'y'}));
  RenameFile(file, deep + u"\\b.txt");
  // One byte here against two in b.txt, so the size of 2 found after the move shows whose content
  // won.
  WriteFileBytes(deep + u"\\c.txt", bytes, 1);
  MoveFileOver(deep + u"\\b.txt", deep + u"\\c.txt");
  const auto items = ListFolder(deep);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, u"c.txt");
  EXPECT_EQ(items[0].size, 2u);
  const std::u16string real = RealPath(deep + u"\\c.txt").value_or(u"");
  // The tail of 36 characters is the last folder's 30 letters, a separator and the five of c.txt.
  // Only the tail is compared, since links may change the path's beginning.
  EXPECT_EQ(real.substr(real.size() - 36), std::u16string(30, u'l') + u"\\c.txt");
  EXPECT_TRUE(RealParentLiesIn(deep + u"\\c.txt", dir / u"top"));
  CopyFolder(dir / u"top", dir / u"copy", false);
  // The cut removes the temporary folder's path and the four characters of \top, leaving the part
  // from the first long name on, which is then put after the copy's path.
  EXPECT_EQ(FileSize(dir / u"copy" + deep.substr(dir.Path().size() + 4) + u"\\c.txt"), 2u);
  RemoveFile(deep + u"\\c.txt");
  EXPECT_FALSE(PathExists(deep + u"\\c.txt"));
  DeleteFolder(dir / u"top");
  DeleteFolder(dir / u"copy");
  // Both deep trees must be gone completely, so deleting has to reach as far down as creating and
  // copying did.
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}
}  // namespace
}  // namespace update
