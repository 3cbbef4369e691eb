#pragma once

#include <optional>
#include <string>

#include "updater/run_settings.h"

namespace update {

// What the window face's module gives the program (see window_face.h): the
// module's C entry "UpdateWindowFaceEntries" returns it. Both sides are built
// together, so the C++ types cross unchanged.
struct WindowFaceEntries {
  std::optional<int> (*run_updater_window)(const std::u16string& program_folder, std::optional<bool> answer,
                                           const RunSettings& settings);
  std::optional<int> (*run_maker_window)(const std::u16string& program_folder, std::optional<bool> answer);
  bool (*show_message_alone)(const std::u16string& text, bool auto_close);
};

// The module's file name, beside the program.
inline constexpr const char* kWindowFaceModuleName = "update-wx.so";

}  // namespace update
