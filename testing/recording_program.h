#pragma once

#include <optional>
#include <string>
#include <vector>

namespace update::testing {

// What one start of a recording program wrote: the program (a script on
// Linux, testing/test_child_main_win.cc's program under Wine) records each
// start beside itself as "<its path>.<pid>.args" (its arguments, a NUL
// after each; written last, whole) and "<its path>.<pid>.cwd" (its working
// folder); the script also records where its stdout goes (".out") and its
// session (".sid").
struct Recording {
  std::string pid;  // the id the program had, as its file names give it
  std::vector<std::string> args;
  std::string cwd;
  std::string stdout_target;  // empty where not recorded
  std::string session;        // likewise
};

// Writes the recording script at `path` (Linux).
void WriteRecordingScript(const std::string& path);

// The starts of the program at `path` recorded so far.
[[nodiscard]] std::vector<Recording> Recordings(const std::string& path);
// Waits until the program at `path` has recorded a start (for a generous
// while at most); its recording, or nothing.
[[nodiscard]] std::optional<Recording> AwaitRecording(const std::string& path);

}  // namespace update::testing
