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
// never on stdout, which may carry the JSON stream. Its control characters
// are shown as escapes (see WithControlsShown).
void WriteDiagnosticLine(std::u16string_view line);
// The text with its control characters (C0 but line breaks and tabs, DEL,
// C1) written as "\x1b" or "\u009b": texts from outside (a page, a server,
// file names) reach a terminal without moving its cursor, clearing it,
// setting its title or writing the clipboard.
[[nodiscard]] std::u16string WithControlsShown(std::u16string_view text);
// The folder that holds the running executable, in the core's path form.
[[nodiscard]] std::u16string ExecutableFolder();

}  // namespace update
