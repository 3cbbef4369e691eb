// The window face from its module beside the program, loaded at the first
// window: a run without one starts without the toolkit's libraries.
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "platform/console/console.h"
#include "platform/files/file_system.h"
#include "ui/window_face.h"
#include "ui/window_face_module.h"

namespace update {
namespace {

// Nothing when the module cannot be loaded: then there is no window, as on
// a display that does not answer.
const WindowFaceEntries* Entries() {
  static const WindowFaceEntries* const entries = []() -> const WindowFaceEntries* {
    const std::string path = NativePath(ExecutableFolder()) + "/" + kWindowFaceModuleName;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::cerr << "update: the window face cannot be loaded: " << ::dlerror() << '\n';
      return nullptr;
    }
    using EntriesFunction = const WindowFaceEntries* (*)();
    const auto entry = reinterpret_cast<EntriesFunction>(::dlsym(module, "UpdateWindowFaceEntries"));
    return entry ? entry() : nullptr;
  }();
  return entries;
}

}  // namespace

std::optional<int> RunUpdaterWindow(const std::u16string& program_folder, std::optional<bool> answer,
                                    const RunSettings& settings) {
  const WindowFaceEntries* entries = Entries();
  if (!entries) return std::nullopt;
  return entries->run_updater_window(program_folder, answer, settings);
}

std::optional<int> RunMakerWindow(const std::u16string& program_folder, std::optional<bool> answer) {
  const WindowFaceEntries* entries = Entries();
  if (!entries) return std::nullopt;
  return entries->run_maker_window(program_folder, answer);
}

bool ShowMessageAlone(const std::u16string& text, bool auto_close) {
  const WindowFaceEntries* entries = Entries();
  return entries && entries->show_message_alone(text, auto_close);
}

}  // namespace update
