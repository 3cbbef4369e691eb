#pragma once

#include <string_view>

namespace update {

// Hands a target to the desktop's default open action (a web address opens
// the user's browser). Returns at once; nothing is reported when no opener
// is installed or it fails. The target is one argument, never shell text.
// Its output goes nowhere near ours: on Linux the opener is started by
// StartProgram; on Windows the shell starts it without our handles.
void ShellOpen(std::u16string_view target);

}  // namespace update
