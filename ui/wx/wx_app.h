#pragma once

#include <optional>
#include <string>

namespace update {

// The windows: each runs the toolkit's event loop until the program ends and
// returns the exit status. `answer` answers every question without showing
// it, and plain message boxes then close by themselves after a second.
[[nodiscard]] int RunUpdaterWindow(const std::u16string& program_folder, std::optional<bool> answer);
[[nodiscard]] int RunMakerWindow(const std::u16string& program_folder, std::optional<bool> answer);

}  // namespace update
