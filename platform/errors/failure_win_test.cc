/*
 * Checks the path from a Win32 error to its kind and on to the text a user reads. The table's rows
 * go through both steps, and a separate test takes a code without a kind, whose text must be the
 * system's own message after trimming. Expected texts are written out here instead of being taken
 * from the code under test, so a changed text shows as a failure.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/errors/failure.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// Win32 error -> kind -> the user's text: the same texts as on POSIX.
TEST(FailureKinds, EachWin32ErrorHasItsKindAndText) {
  // One Win32 error with the kind and the text it must give.
  struct Case {
    // DWORD is the type of the system's constants; the calls below convert it to the long that the
    // interface takes on each platform.
    DWORD code;
    FailureKind kind;
    const char16_t* text;
  };
  const Case cases[] = {
      {ERROR_ACCESS_DENIED, FailureKind::kAccessDenied, u"拒绝访问"},
      {ERROR_WRITE_PROTECT, FailureKind::kAccessDenied, u"拒绝访问"},
      {ERROR_PRIVILEGE_NOT_HELD, FailureKind::kAccessDenied, u"拒绝访问"},
      {ERROR_CANNOT_MAKE, FailureKind::kAccessDenied, u"拒绝访问"},
      {ERROR_FILE_NOT_FOUND, FailureKind::kNotFound, u"路径未找到"},
      {ERROR_PATH_NOT_FOUND, FailureKind::kNotFound, u"路径未找到"},
      {ERROR_BAD_NETPATH, FailureKind::kNotFound, u"路径未找到"},
      {ERROR_FILE_EXISTS, FailureKind::kExists, u"文件已存在"},
      {ERROR_ALREADY_EXISTS, FailureKind::kExists, u"文件已存在"},
      {ERROR_DIR_NOT_EMPTY, FailureKind::kNotEmpty, u"文件夹不为空"},
      {ERROR_DISK_FULL, FailureKind::kNoSpace, u"磁盘空间不足"},
      {ERROR_HANDLE_DISK_FULL, FailureKind::kNoSpace, u"磁盘空间不足"},
      {1295, FailureKind::kNoSpace, u"磁盘空间不足"},  // quota exceeded
      {ERROR_FILE_TOO_LARGE, FailureKind::kFileTooLarge, u"文件太大,超出了允许的大小"},
      {ERROR_NOT_SAME_DEVICE, FailureKind::kCrossDevice, u"不能跨文件系统移动"},
      {ERROR_SHARING_VIOLATION, FailureKind::kInUse, u"文件正在被另一个程序使用"},
      {ERROR_LOCK_VIOLATION, FailureKind::kInUse, u"文件正在被另一个程序使用"},
      {ERROR_USER_MAPPED_FILE, FailureKind::kInUse, u"文件正在被另一个程序使用"},
      {ERROR_DIRECTORY, FailureKind::kNotAFolder, u"路径中有一部分不是文件夹"},
      {ERROR_FILENAME_EXCED_RANGE, FailureKind::kPathTooLong, u"文件名或路径太长"},
      {ERROR_CRC, FailureKind::kDeviceError, u"设备 I/O 错误"},
      {ERROR_GEN_FAILURE, FailureKind::kDeviceError, u"设备 I/O 错误"},
      {681, FailureKind::kLinkLoop, u"链接层数过多或链接成环"},  // stopped on a link
      {ERROR_CANT_RESOLVE_FILENAME, FailureKind::kLinkLoop, u"链接层数过多或链接成环"},
  };
  for (const Case& c : cases) {
    // Checked apart from the text, so that a failure shows whether the mapping or the wording is
    // wrong.
    EXPECT_EQ(KindOfSystemCode(static_cast<long>(c.code)), c.kind) << c.code;
    // Both sides are converted to UTF-8, which the test's output can show as plain text.
    EXPECT_EQ(ToUtf8(DescribeSystemCode(static_cast<long>(c.code))), ToUtf8(c.text)) << c.code;
  }
}

TEST(FailureKinds, AnyOtherWin32ErrorIsShownAsTheSystemSaysIt) {
  // ERROR_INVALID_PARAMETER has no case in the mapping and so reaches its default.
  EXPECT_EQ(KindOfSystemCode(ERROR_INVALID_PARAMETER), FailureKind::kOther);
  const std::u16string text = DescribeSystemCode(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(text.empty());
  // Compared with SystemMessage and not with fixed words, because the message depends on the
  // system's language.
  EXPECT_EQ(text, SystemMessage(ERROR_INVALID_PARAMETER));
  // FormatMessageW ends its messages with a line break, which must have been trimmed.
  EXPECT_NE(text.back(), u'\n');
}

}  // namespace
}  // namespace update
