#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/processes/elevation.h"

namespace update {

// Whether this run hands itself to a copy started with administrator rights:
// elevation is allowed (no --no-elevate, not itself the elevated run), the
// system can ask for it, there is an update to make, and the program folder
// or its staging folder cannot be changed (asked last: it writes a probe).
[[nodiscard]] bool ShouldRunElevated(bool may_elevate, bool can_ask, bool has_update_address,
                                     const std::function<bool()>& folders_may_change);

// The command line of the elevated copy: the same arguments, with the mark
// that stops a second elevation and, for the JSON face, the pipe its events
// come back through, all before a "--" (what follows is --then-run's).
[[nodiscard]] std::vector<std::string> ElevatedArguments(const CommandLine& options, const std::string& pipe);

// What this run does after the elevated copy: ends with its exit status
// when it ran; nothing when the user declined the prompt or it could not be
// started (said on stderr).
[[nodiscard]] std::optional<int> StatusAfterElevatedCopy(const ElevatedRun& run);

// Runs the elevated copy, its JSON events relayed to stdout, and gives its
// exit status; nothing when the user declined or it could not be started
// (this run then goes on and ends saying that the folder needs an
// administrator).
[[nodiscard]] std::optional<int> RunElevatedCopy(const CommandLine& options);

}  // namespace update
