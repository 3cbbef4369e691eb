#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Starting this program once more with administrator rights, for a folder
// the user may not change. Windows asks the user (the elevation prompt);
// Linux has no such prompt, and nothing here starts anything there.

// The process could gain rights by asking: on Windows, it runs without an
// elevated token. False on Linux.
[[nodiscard]] bool CanAskForElevation();

struct ElevatedRun {
  enum class Outcome { kEnded, kDeclined, kNotStarted };
  Outcome outcome = Outcome::kNotStarted;
  int exit_status = 0;  // kEnded
  long system_code = 0;  // kNotStarted: why, where the system said
};

// Starts `program` elevated with the arguments `arguments(pipe)` gives for
// the name of the event pipe made for it, and waits for it to end. Every
// byte the elevated run sends to that pipe (see SendStandardOutputTo) is
// handed to `relay` as it comes, from another thread, in order. The pipe
// takes no remote client and only its first instance: nobody else can
// stand in for it.
[[nodiscard]] ElevatedRun RunElevatedRelaying(
    std::u16string_view program, const std::function<std::vector<std::u16string>(const std::u16string& pipe)>& arguments,
    const std::function<void(std::string_view bytes)>& relay);

// This program's own file (empty on Linux, where nothing starts it again).
[[nodiscard]] std::u16string OwnProgramFile();

// A name RunElevatedRelaying makes: "update-events-" and 32 lowercase hex
// digits. Anything else is refused where a pipe is opened: an elevated run
// writes nowhere a command line could point it to.
[[nodiscard]] bool IsEventPipeName(std::u16string_view name);

// The elevated run's side: its standard output goes to the caller's event
// pipe from now on. False when the name is no event pipe's or the pipe
// cannot be opened (always on Linux).
bool SendStandardOutputTo(std::u16string_view pipe);

}  // namespace update
