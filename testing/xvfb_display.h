#pragma once

#include <sys/types.h>

#include <string>

namespace update::testing {

// A virtual X display (Xvfb) for tests of the windows: started by the
// constructor on a free display number, stopped by the destructor (and
// killed with the test process should it die first).
class XvfbDisplay {
 public:
  XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay();

  // ":N", the value of DISPLAY for programs on it.
  [[nodiscard]] const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace update::testing
