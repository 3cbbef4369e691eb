#pragma once

#include "updater/main_view.h"

namespace update {

// The on/off state of window `main`'s timers, for the faces that run the
// ticks themselves, back to back, instead of from real timers.
class TimerSwitches {
 public:
  void Set(MainTimer timer, bool enabled) { (timer == MainTimer::Timer1 ? timer1_ : timer2_) = enabled; }
  [[nodiscard]] bool Enabled(MainTimer timer) const {
    return timer == MainTimer::Timer1 ? timer1_ : timer2_;
  }

 private:
  bool timer1_ = false;
  bool timer2_ = false;
};

}  // namespace update
