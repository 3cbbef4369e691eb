#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace update {

// A program named without a folder is looked up on PATH, as the system's
// own search does it; a name with a "/" (or on Windows a "\" or ":") is
// taken as a path. On Windows only programs (.exe, .com, found with the
// extensions PATHEXT lists) count: a script would run in cmd.exe, a shell.

// The program would be found and may be run by us.
[[nodiscard]] bool ProgramOnPath(std::u16string_view program);

// Starts a program with these arguments, each one argument as it stands
// (never through a shell), and returns without waiting for it. It runs
// unseen: its standard input and output are /dev/null (NUL on Windows, and
// no console window). It is not left as a
// zombie when it ends. False when it could not be started, or when an
// argument holds a NUL, which would cut it short. With `watch_ms`, it also
// waits up to that long for a program that gives up at once: false when it
// ended within that time with a failure status (one still running then is
// left to run, and counts as started).
bool StartProgram(std::u16string_view program, const std::vector<std::u16string>& args, int watch_ms = 0);

}  // namespace update
