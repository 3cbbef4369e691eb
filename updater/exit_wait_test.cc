/*
 * Drives ExitWait with a scripted process and a hand-set clock, so no test sleeps or needs a real
 * process. The table-driven test replays a list of checks against one ExitWait, because the
 * deadline and the ended state carry over from check to check. The plain tests cover the idle
 * pause and the texts.
 */
#include "updater/exit_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace update {
namespace {

using State = ExitWait::State;
using std::chrono::seconds;

// One Check: whether the process runs then, the clock then (seconds after
// the wait was made), and what Check must say.
struct Step {
  bool running;
  // Counted from the start, not from the step before.
  int at;
  State expected;
};

struct WaitCase {
  const char* name;
  int allowed;
  std::vector<Step> steps;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ExitWaitSteps : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ExitWaitSteps, SaysWhatTheRunMayDo) {
  bool running = true;
  std::chrono::steady_clock::time_point now{};
  const auto start = now;
  // The lambdas read these locals by reference, so setting them before a check changes what that
  // check sees.
  ExitWait wait(4242, GetParam().allowed, [&] { return running; }, [](std::chrono::milliseconds) {},
                [&] { return now; });
  int index = 0;
  for (const Step& step : GetParam().steps) {
    running = step.running;
    now = start + seconds(step.at);
    EXPECT_EQ(wait.Check(), step.expected) << "step " << index;
    ++index;
  }
}

// The steps at 500, 559 and 560 show the lazy deadline: the first wait at 500 sets it to 500 + 60
// = 560, so 559 still waits. In EndedStaysEnded the process seems to run again at 1, yet the
// answer holds.
INSTANTIATE_TEST_SUITE_P(
    ExitWait, ExitWaitSteps,
    ::testing::Values(
        WaitCase{"GoneAtOnce", 60, {{false, 0, State::kEnded}}},
        WaitCase{"EndedStaysEnded", 60, {{false, 0, State::kEnded}, {true, 1, State::kEnded}}},
        WaitCase{"WaitsUntilItEnds", 60,
                 {{true, 0, State::kWaiting}, {true, 59, State::kWaiting}, {false, 59, State::kEnded}}},
        WaitCase{"TimesOutWhenTheTimeIsUp", 60, {{true, 0, State::kWaiting}, {true, 60, State::kTimedOut}}},
        WaitCase{"TimeCountsFromTheFirstWait", 60,
                 {{true, 500, State::kWaiting}, {true, 559, State::kWaiting}, {true, 560, State::kTimedOut}}},
        WaitCase{"NoTimeAllowed", 0, {{true, 0, State::kTimedOut}}},
        WaitCase{"NegativeIsNoTime", -5, {{true, 0, State::kTimedOut}}},
        WaitCase{"NoTimeButAlreadyGone", 0, {{false, 0, State::kEnded}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExitWait, PauseWaitsForTheProcessUntilItHasEnded) {
  bool running = true;
  std::vector<std::chrono::milliseconds> pauses;
  ExitWait wait(7, 60, [&] { return running; },
                [&](std::chrono::milliseconds limit) { pauses.push_back(limit); },
                [] { return std::chrono::steady_clock::time_point{}; });
  wait.Pause();
  // One call asks for one bounded wait; the fake returns at once.
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_GT(pauses.front().count(), 0);
  EXPECT_LE(pauses.front().count(), 1000) << "a stop asked for meanwhile is heard soon";
  // Pause does not look at the process itself: only a Check that finds it gone turns later pauses
  // into no-ops.
  running = false;
  (void)wait.Check();
  wait.Pause();
  EXPECT_EQ(pauses.size(), 1u) << "nothing to wait for";
}

TEST(ExitWait, TextsNameTheProcessAndTheTime) {
  ExitWait wait(31337, 15, [] { return true; }, [](std::chrono::milliseconds) {},
                [] { return std::chrono::steady_clock::time_point{}; });
  EXPECT_EQ(wait.WaitingText(), u"正在等待进程 31337 退出,之后安装更新...");
  EXPECT_EQ(wait.TimedOutText(), u"进程 31337 在 15 秒内没有退出,未安装任何文件");
}

}  // namespace
}  // namespace update
