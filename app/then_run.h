#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/folder_lock.h"
#include "updater/run_settings.h"

namespace update {

inline constexpr std::u16string_view kThenRunFailedText = u"无法启动程序:";

// The program `--then-run` names, as a full path in the system's own form:
// as the user gave it when absolute, else below the program folder (in the
// core's path form). Only the command line takes part: nothing a manifest
// says can change what is started.
[[nodiscard]] std::u16string ThenRunTarget(std::u16string_view program_folder, std::u16string_view file);

struct ThenRunStart {
  std::u16string target;
  bool started = false;
};

// After the run: starts the program of `--then-run`, detached, in the
// program folder, with its arguments; the folder lock goes first (the
// program may start a run of its own). A program that cannot be started is
// said on stderr; it does not change how the run ended. Nothing when no
// program is named, or in the run an elevation started (the run that asked
// for it starts the program, as the user, once).
std::optional<ThenRunStart> StartThenRun(const RunSettings& settings, std::u16string_view program_folder,
                                         FolderLock& lock);

}  // namespace update
