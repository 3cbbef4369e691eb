/*
 * Answers questions about the streams, the display and the folders from file descriptors,
 * environment variables and /proc, and writes diagnostic lines straight to the descriptor, past
 * any stdio buffer.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/console/console.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x11 && *x11) || (wayland && *wayland);
}

// Bytes go out as written here already.
void PrepareStandardStreams() {}

void WriteDiagnosticLine(std::u16string_view line) {
  std::string text = ToUtf8(WithControlsShown(line));
  text += '\n';
  // One write, so that lines of concurrent writers do not interleave.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

std::u16string UserHomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the root folder.
  return CorePath(home && *home ? home : "/");
}

std::u16string ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in.
  if (ec) return CorePath(std::filesystem::current_path().string());
  return CorePath(exe.parent_path().string());
}

}  // namespace update
