#pragma once

#include <string>
#include <string_view>

namespace update {

// How a call into the system failed, in the kinds the program decides on.
// Each backend maps its own codes (errno, Win32 errors) to a kind; one table
// turns a kind into the text a user reads.
enum class FailureKind {
  kNotFound,
  kAccessDenied,
  kInUse,  // held by another program
  kNoSpace,
  kFileTooLarge,
  kExists,
  kLinkOutside,  // a link leads where the program has no business writing
  kPathTooLong,
  kNotEmpty,
  kNotAFolder,
  kIsAFolder,
  kCrossDevice,
  kDeviceError,
  kLinkLoop,
  kOther,  // see the system's own code
};

// The user's text of a kind. `system_text` is what kOther shows: the
// system's own message for its code.
[[nodiscard]] std::u16string DescribeFailure(FailureKind kind, std::u16string_view system_text = {});

// This platform's system codes (errno on POSIX, a Win32 error on Windows).
[[nodiscard]] FailureKind KindOfSystemCode(long code);
[[nodiscard]] std::u16string SystemMessage(long code);

// The user's text of a system code: its kind's, or the system's message.
[[nodiscard]] std::u16string DescribeSystemCode(long code);

}  // namespace update
