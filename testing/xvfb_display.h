#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace update::testing {

// A virtual X display (Xvfb) for tests of the windows: started by the
// constructor on a free display number, stopped by the destructor (and
// killed with the test process should it die first).
//
// `dpi`: the screen's resolution, for the toolkits' sizes and fonts (the
// X resource Xft.dpi is set to it too). `window_manager`: a window manager
// (openbox) runs on it, as on a desktop: windows get its frames, focus and
// its Alt+F4.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(int dpi = 96, bool window_manager = false);
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay();

  // ":N", the value of DISPLAY for programs on it.
  [[nodiscard]] const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  pid_t window_manager_ = -1;
  std::string name_;
};

// Runs an X tool on the test's display and gives its output.
using XTool = std::function<std::string(const std::vector<std::string>&)>;

// The top-level X window under the pointer: a window manager's frame, or
// the window itself where none frames it.
[[nodiscard]] std::string WindowUnderPointer(const XTool& tool);
// The top-level X window that holds window `id` (its frame, if framed).
[[nodiscard]] std::string TopLevelOf(const XTool& tool, std::string id);

}  // namespace update::testing
