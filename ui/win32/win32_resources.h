#pragma once

// Resource numbers of update.exe, shared by update.rc and the code.
#define UPDATE_PROGRAM_ICON 101

#ifndef RC_INVOKED
namespace update::win32 {
inline constexpr int kProgramIconId = UPDATE_PROGRAM_ICON;
}  // namespace update::win32
#endif
