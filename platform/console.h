#pragma once

#include <string>

namespace update {

// What the process was started with and where.
[[nodiscard]] bool StdinIsTerminal();
[[nodiscard]] bool StdoutIsTerminal();
// A graphical display is there to open windows on.
[[nodiscard]] bool DisplayAvailable();
// The user's home folder, in the core's path form.
[[nodiscard]] std::u16string UserHomeFolder();
// The folder that holds the running executable, in the core's path form.
[[nodiscard]] std::u16string ExecutableFolder();

}  // namespace update
