#pragma once

#include <string_view>

namespace update {

// Hands a target to the desktop's default open action (a web address opens
// the user's browser). False when it could not be opened as far as can be
// told within a few seconds (no opener installed, or it gave up); the
// caller decides whether to say so. The target is one argument, never shell
// text.
// Its output goes nowhere near ours: on Linux the opener is started by
// StartProgram; on Windows the shell starts it without our handles.
bool ShellOpen(std::u16string_view target);

}  // namespace update
