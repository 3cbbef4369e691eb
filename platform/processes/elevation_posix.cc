#include "platform/processes/elevation.h"

namespace update {

// A folder root owns is changed by running as root from the start: no
// program asks for it on the way.
bool CanAskForElevation() { return false; }

ElevatedRun RunElevatedRelaying(std::u16string_view /*program*/,
                                const std::function<std::vector<std::u16string>(const std::u16string&)>& /*arguments*/,
                                const std::function<void(std::string_view)>& /*relay*/) {
  return {};
}

std::u16string OwnProgramFile() { return {}; }

bool SendStandardOutputTo(std::u16string_view /*pipe*/) { return false; }

}  // namespace update
