// File routines meeting what Windows has and Linux has not: the hidden
// attribute and files other programs hold open.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/file_routines.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

TEST(ReadTextFile, HiddenFileIsNoFileToRead) {
  TempFolder dir;
  const auto path = dir.Write(u"update.txt", "http://x/");
  ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(ReadTextFile(path, false), u"");
  EXPECT_EQ(ReadFileLength(path), 0);
  ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ReadTextFile(path, false), u"http://x/");
}

// Another program opened the file without sharing it.
TEST(FileRoutines, FileHeldOpenWithoutSharing) {
  TempFolder dir;
  const auto path = dir.Write(u"update.txt", "http://x/");
  const HANDLE held =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    (void)ReadTextFile(path, false);
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(u"文件正在被另一个程序使用: " + FromUtf8(NativePath(path))));
  }
  EXPECT_EQ(FileSizeByHandle(path), -1);
  EXPECT_EQ(ReadFileLength(path), 0);
  // Its size is still known from the folder.
  EXPECT_EQ(FileSizeByFileObject(path), 9);
  ::CloseHandle(held);
  EXPECT_EQ(FileSizeByHandle(path), 9);
}

}  // namespace
}  // namespace update
