#pragma once

#include <string_view>
#include <vector>

namespace update {

// The running processes whose executable carries this file name (no folder
// part; compared exactly, letter case included, on Linux; on Windows letter
// case is ignored, as in its file names), the calling process never among
// them. A process's name is the file name of its executable; where
// that cannot be read (another user's process), the file name of the first
// word it was started with. On Linux a process also goes by the name the
// kernel keeps for it (a script's own name, or one the process gave itself)
// when that is 14 bytes or fewer: longer ones are cut to 15 there and could
// be another's.
// Empty when nothing matches or the process table cannot be read.
[[nodiscard]] std::vector<int> ProcessIdsNamed(std::u16string_view executable_name);

// Asks a process to end (SIGTERM; Windows has no such request that every
// process hears, and ends it). Nothing is reported: the process may be
// gone already or not ours to signal. Ids below 1 and the calling process
// are left alone.
void TerminateProcess(int pid);

}  // namespace update
