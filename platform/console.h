#pragma once

#include <string>
#include <string_view>

namespace update {

// What the process was started with and where.
[[nodiscard]] bool StdinIsTerminal();
[[nodiscard]] bool StdoutIsTerminal();
// A graphical display is there to open windows on.
[[nodiscard]] bool DisplayAvailable();
// The user's home folder, in the core's path form.
[[nodiscard]] std::u16string UserHomeFolder();
// Standard output and error carry the bytes as written, UTF-8: no CR put
// before each LF (which would break JSON Lines on Windows). Call once at start.
void PrepareStandardStreams();
// One line on the standard error stream, for whoever reads the run's log:
// never on stdout, which may carry the JSON stream.
void WriteDiagnosticLine(std::u16string_view line);
// The folder that holds the running executable, in the core's path form.
[[nodiscard]] std::u16string ExecutableFolder();

}  // namespace update
