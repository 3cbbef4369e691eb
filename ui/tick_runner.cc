#include "ui/tick_runner.h"

namespace update {

int RunTicksBackToBack(MainWindow& window, const TimerSwitches& timers) {
  while (!window.Ended()) {
    // A run waiting for the application's exit would spin here.
    window.IdleWhileWaiting();
    if (timers.Enabled(MainTimer::Timer2)) {
      window.Timer2_Timer();
    } else if (timers.Enabled(MainTimer::Timer1)) {
      window.Timer1_Timer();
    } else {
      return kExitFailed;  // no timer is on: nothing could ever end the run
    }
  }
  return window.ExitStatus();
}

}  // namespace update
