#pragma once

#include <optional>
#include <string>

#include "updater/run_settings.h"

namespace update {

// The window face, implemented by the build's toolkit (ui/wx on Linux,
// ui/win32 on Windows).
//
// The windows: each runs the toolkit's event loop until the program ends and
// returns the exit status. `answer` answers every question without showing
// it, and plain message boxes then close by themselves after a second.
// Nothing when the toolkit cannot start (the display does not answer): no
// window was shown and nothing was done, so the caller may run another face.
// `settings`: the command line's settings of the run (see RunSettings).
[[nodiscard]] std::optional<int> RunUpdaterWindow(const std::u16string& program_folder,
                                                  std::optional<bool> answer,
                                    const RunSettings& settings);
[[nodiscard]] std::optional<int> RunMakerWindow(const std::u16string& program_folder, std::optional<bool> answer);
// A message box on its own, for a run that ends before its window opens;
// with `auto_close` it closes by itself after a second. False when the
// toolkit cannot start.
bool ShowMessageAlone(const std::u16string& text, bool auto_close);

}  // namespace update
