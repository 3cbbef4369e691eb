// Win32 error codes as failure kinds.
#include <windows.h>

#include <string>

#include "platform/errors/failure.h"
#include "platform/text/utf.h"

namespace update {

// The Win32 constants are unsigned, so the code is compared as a DWORD. Unlisted codes give kOther
// and keep the system's message.
FailureKind KindOfSystemCode(long code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE: return FailureKind::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    // A missing drive, server or share reads to the user as a path that is not there.
    case ERROR_BAD_NET_NAME: return FailureKind::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FailureKind::kExists;
    case ERROR_DIR_NOT_EMPTY: return FailureKind::kNotEmpty;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, not in mingw's headers
      return FailureKind::kNoSpace;
    case ERROR_FILE_TOO_LARGE: return FailureKind::kFileTooLarge;
    case ERROR_NOT_SAME_DEVICE: return FailureKind::kCrossDevice;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // A file that has a mapped section open cannot be truncated or replaced, so it counts as in
    // use.
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY: return FailureKind::kInUse;
    case ERROR_DIRECTORY: return FailureKind::kNotAFolder;
    case ERROR_FILENAME_EXCED_RANGE: return FailureKind::kPathTooLong;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return FailureKind::kDeviceError;
    case ERROR_CANT_RESOLVE_FILENAME:
    case 681:  // ERROR_STOPPED_ON_SYMLINK, not in mingw's headers
    case ERROR_TOO_MANY_LINKS: return FailureKind::kLinkLoop;
    default: return FailureKind::kOther;
  }
}

// Returns the system's message without its line end and full stop, or a numbered text when there
// is none, so the result is never empty.
std::u16string SystemMessage(long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address in `text`, hence the cast of a
  // pointer to a pointer. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are passed
  // for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // wchar_t has 16 bits on Windows, so units are copied one for one. Zero means failure.
  std::u16string message = n ? std::u16string(text, text + n) : u"";
  // The buffer comes from the local heap and is freed only after the copy above.
  if (text) ::LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() &&
         (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ' || message.back() == u'.')) {
    message.pop_back();
  }
  // Code 12345 without a message gives "系统错误 12345".
  return message.empty() ? u"系统错误 " + FromUtf8(std::to_string(code)) : message;
}

}  // namespace update
