/*
 * Checks the path from an errno value to its kind and on to the text a user reads. A table covers
 * the values that have a kind, and a separate test covers one that has none and so shows the
 * system's message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/errors/failure.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// errno -> kind -> the user's text.
TEST(FailureKinds, EachErrnoValueHasItsKindAndText) {
  // One errno value with the kind and the text it must give.
  struct Case {
    int code;
    FailureKind kind;
    const char16_t* text;
  };
  const Case cases[] = {
      {EACCES, FailureKind::kAccessDenied, u"拒绝访问"},
      {EPERM, FailureKind::kAccessDenied, u"拒绝访问"},
      {EROFS, FailureKind::kAccessDenied, u"拒绝访问"},
      {ENOENT, FailureKind::kNotFound, u"路径未找到"},
      {EEXIST, FailureKind::kExists, u"文件已存在"},
      {ENOTEMPTY, FailureKind::kNotEmpty, u"文件夹不为空"},
      {ENOSPC, FailureKind::kNoSpace, u"磁盘空间不足"},
      {EDQUOT, FailureKind::kNoSpace, u"磁盘空间不足"},
      {EFBIG, FailureKind::kFileTooLarge, u"文件太大,超出了允许的大小"},
      {EXDEV, FailureKind::kCrossDevice, u"不能跨文件系统移动"},
      {ETXTBSY, FailureKind::kInUse, u"文件正在被另一个程序使用"},
      {EBUSY, FailureKind::kInUse, u"文件正在被另一个程序使用"},
      {ENOTDIR, FailureKind::kNotAFolder, u"路径中有一部分不是文件夹"},
      {EISDIR, FailureKind::kIsAFolder, u"这是一个文件夹"},
      {ENAMETOOLONG, FailureKind::kPathTooLong, u"文件名或路径太长"},
      {EIO, FailureKind::kDeviceError, u"设备 I/O 错误"},
      {ELOOP, FailureKind::kLinkLoop, u"链接层数过多或链接成环"},
  };
  for (const Case& c : cases) {
    // The code is added to the message because several rows share a kind and a text, and only the
    // code tells which row failed.
    EXPECT_EQ(KindOfSystemCode(c.code), c.kind) << c.code;
    // DescribeSystemCode finds the kind again by itself, so this checks both steps together.
    EXPECT_EQ(ToUtf8(DescribeSystemCode(c.code)), ToUtf8(c.text)) << c.code;
  }
}

TEST(FailureKinds, AnyOtherErrnoValueIsShownAsTheSystemSaysIt) {
  // EINVAL has no case in the mapping and so reaches its default.
  EXPECT_EQ(KindOfSystemCode(EINVAL), FailureKind::kOther);
  EXPECT_EQ(ToUtf8(DescribeSystemCode(EINVAL)), std::strerror(EINVAL));
}

}  // namespace
}  // namespace update
