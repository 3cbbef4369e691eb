#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/error.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

TEST(Paths, CoreFormUsesBackslashes) {
  EXPECT_EQ(CorePath("/opt/app/中"), u"\\opt\\app\\中");
  EXPECT_EQ(NativePath(u"\\opt\\app\\中"), "/opt/app/\xE4\xB8\xAD");
}

TEST(OrdinaryFile, OnlyVisibleRegularFilesCount) {
  TempFolder dir;
  dir.Write(u"a.txt", "x");
  dir.Write(u".hidden", "x");
  dir.Write(u"sub/b.txt", "x");
  ::mkfifo(dir.Native().append("/fifo").c_str(), 0600);
  EXPECT_TRUE(OrdinaryFileExists(dir / u"a.txt"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u"sub\\b.txt"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u".hidden"));
  EXPECT_FALSE(OrdinaryFileExists(dir / u"sub"));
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
    EXPECT_EQ(e.Description().rfind(u"文件已存在", 0), 0u);
  }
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
  EXPECT_EQ(dir.Read(u"b"), "2");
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
  DeleteFile(dir / u"stage\\a");
  EXPECT_FALSE(PathExists(dir / u"stage\\a"));
  EXPECT_THROW(DeleteFile(dir / u"stage\\a"), Error);
  DeleteFolder(dir / u"stage");
  EXPECT_FALSE(PathExists(dir / u"stage"));
  EXPECT_THROW(DeleteFolder(dir / u"stage"), Error);
  EXPECT_THROW(DeleteFile(dir / u"stage"), Error);
}

TEST(CopyFolder, CopiesTreeAndReplacesWhenAsked) {
  TempFolder dir;
  dir.Write(u"from/a", "new a");
  dir.Write(u"from/sub/deeper/b", "new b");
  dir.Write(u"to/a", "old a, longer");
  dir.Write(u"to/keep", "kept");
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
  WriteFileBytes(dir / u"f", three, 3);
  EXPECT_EQ(ReadFileBytes(dir / u"f"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(FileSize(dir / u"f"), 3u);
  EXPECT_THROW(WriteFileBytes(dir / u"no\\f", three, 3), Error);
  EXPECT_THROW((void)ReadFileBytes(dir / u"missing"), Error);
}

}  // namespace
}  // namespace update
