#pragma once

#include "ui/timer_switches.h"
#include "updater/main_window.h"

namespace update {

// The faces without a window run the ticks back to back, each as soon as the
// previous one is done, until the program ends. Returns the exit status.
[[nodiscard]] int RunTicksBackToBack(MainWindow& window, const TimerSwitches& timers);

}  // namespace update
