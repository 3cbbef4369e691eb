#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace update {

// The names of the programs that hold a file open, as the system can tell
// them (on Windows the Restart Manager's application names). Empty when
// nobody holds it, when the system cannot say, and on Linux, where an open
// file never keeps another program from replacing it.
[[nodiscard]] std::vector<std::u16string> ProgramsHoldingFile(std::u16string_view path);

}  // namespace update
