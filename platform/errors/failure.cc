// The one table of the texts of failure kinds.
#include "platform/errors/failure.h"

namespace update {

// A kind with a text of its own ignores `system_text`. For kOther an empty `system_text` gives an
// empty result.
std::u16string DescribeFailure(FailureKind kind, std::u16string_view system_text) {
  // There is no default, so a compiler can warn when a new kind has no text here.
  switch (kind) {
    case FailureKind::kNotFound: return u"路径未找到";
    case FailureKind::kAccessDenied: return u"拒绝访问";
    case FailureKind::kInUse: return u"文件正在被另一个程序使用";
    case FailureKind::kNoSpace: return u"磁盘空间不足";
    case FailureKind::kFileTooLarge: return u"文件太大,超出了允许的大小";
    case FailureKind::kExists: return u"文件已存在";
    case FailureKind::kLinkOutside: return u"该位置经由链接通向程序文件夹之外或暂存文件夹之内,已拒绝";
    case FailureKind::kPathTooLong: return u"文件名或路径太长";
    case FailureKind::kNotEmpty: return u"文件夹不为空";
    case FailureKind::kNotAFolder: return u"路径中有一部分不是文件夹";
    case FailureKind::kIsAFolder: return u"这是一个文件夹";
    case FailureKind::kCrossDevice: return u"不能跨文件系统移动";
    case FailureKind::kDeviceError: return u"设备 I/O 错误";
    case FailureKind::kLinkLoop: return u"链接层数过多或链接成环";
    case FailureKind::kOther: break;
  }
  return std::u16string(system_text);
}

// The system is asked for its message only when the code has no kind. On POSIX, ENOENT becomes
// kNotFound and its fixed text, while EINVAL becomes kOther and shows the system's words.
std::u16string DescribeSystemCode(long code) {
  const FailureKind kind = KindOfSystemCode(code);
  return kind == FailureKind::kOther ? DescribeFailure(kind, SystemMessage(code)) : DescribeFailure(kind);
}

}  // namespace update
