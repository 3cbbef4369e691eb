#include "platform/processes/file_holders.h"

namespace update {

// POSIX renames and removes files that others hold open: nobody is in the
// way of an install, so nobody is named.
std::vector<std::u16string> ProgramsHoldingFile(std::u16string_view /*path*/) { return {}; }

}  // namespace update
