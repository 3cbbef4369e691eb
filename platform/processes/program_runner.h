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

// Starts a program that lives on after we end: `program` is its full path
// in the system's own form (never looked up on PATH), `folder` its working
// folder. Its standard input and output are the null device, so nothing of
// ours (the JSON stream, the console) reaches it. On Linux it runs in a
// session of its own; on Windows without a console and in a process group
// of its own, as a program started from the desktop. The arguments as
// StartProgram passes them. False when it could not be started (no such
// program, not a program, a NUL in an argument).
bool StartDetached(std::u16string_view program, const std::vector<std::u16string>& args,
                   std::u16string_view folder);

}  // namespace update
