// errno values as failure kinds.
#include <cerrno>
#include <cstring>

#include "platform/errors/failure.h"
#include "platform/text/utf.h"

namespace update {

// Codes that mean the same to the user share a kind, so the errno value itself is lost here. Zero
// and unlisted values give kOther.
FailureKind KindOfSystemCode(long code) {
  switch (code) {
    case EACCES:
    case EPERM:
    // A read-only file system refuses a write just as missing rights do.
    case EROFS: return FailureKind::kAccessDenied;
    case ENOENT: return FailureKind::kNotFound;
    case EEXIST: return FailureKind::kExists;
    case ENOTEMPTY: return FailureKind::kNotEmpty;
    case ENOSPC:
    case EDQUOT: return FailureKind::kNoSpace;
    case EFBIG: return FailureKind::kFileTooLarge;
    case EXDEV: return FailureKind::kCrossDevice;
    // ETXTBSY is what writing to a running executable gives.
    case ETXTBSY:
    case EBUSY: return FailureKind::kInUse;
    case ENOTDIR: return FailureKind::kNotAFolder;
    case EISDIR: return FailureKind::kIsAFolder;
    case ENAMETOOLONG: return FailureKind::kPathTooLong;
    case EIO: return FailureKind::kDeviceError;
    case ELOOP: return FailureKind::kLinkLoop;
    default: return FailureKind::kOther;
  }
}

// strerror owns its text, so it is not freed; the result is a string of its own.
std::u16string SystemMessage(long code) { return FromUtf8(std::strerror(static_cast<int>(code))); }

}  // namespace update
