// Waiting for files that another program holds: the pauses, the budget over
// a whole install, and the reason that names the file and its holders.
#include "updater/in_use_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {
namespace {

using std::chrono::milliseconds;

// An empty pause_ms means that no further retry is due.
struct PauseCase {
  int retry;
  int waited_ms;
  int budget_ms;
  std::optional<int> pause_ms;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
  *os << "retry " << c.retry << " after " << c.waited_ms << " of " << c.budget_ms << " ms";
}

class NextPauseTest : public ::testing::TestWithParam<PauseCase> {};

// NextPause depends on its arguments alone, so each case can start in the middle of a run without
// replaying the earlier retries.
TEST_P(NextPauseTest, GrowsToOneSecondWithinTheBudget) {
  const PauseCase& c = GetParam();
  const auto pause = NextPause(c.retry, milliseconds(c.waited_ms), milliseconds(c.budget_ms));
  if (c.pause_ms) {
    ASSERT_TRUE(pause.has_value());
    EXPECT_EQ(pause->count(), *c.pause_ms);
  } else {
    EXPECT_FALSE(pause.has_value());
  }
}

// Retry 5 gives 50 * 2^4 = 800 ms, and the 750 before it is 50 + 100 + 200 + 400. Retry 6 would
// give 1600 and is held to 1000, as is retry 40. At 9700 of 10000 only 300 is left. A spent or
// zero budget gives nothing, and neither does retry 0, since numbering starts at 1.
INSTANTIATE_TEST_SUITE_P(Pauses, NextPauseTest,
                         ::testing::Values(PauseCase{1, 0, 10000, 50}, PauseCase{2, 50, 10000, 100},
                                           PauseCase{5, 750, 10000, 800}, PauseCase{6, 1550, 10000, 1000},
                                           PauseCase{40, 2000, 10000, 1000},
                                           // The last pause is what is left.
                                           PauseCase{9, 9700, 10000, 300}, PauseCase{3, 9999, 10000, 1},
                                           PauseCase{3, 10000, 10000, std::nullopt},
                                           PauseCase{3, 12000, 10000, std::nullopt},
                                           PauseCase{1, 0, 0, std::nullopt},
                                           PauseCase{0, 0, 10000, std::nullopt}));

// A held file as the system reports it.
[[noreturn]] void RaiseInUse() { throw Error(u"文件正在被另一个程序使用: x", FailureKind::kInUse, 32); }

// Stands in for the clock, the holder lookup and the notice: each call is noted and returns at
// once, so a ten-second budget costs no real time.
struct Recorder {
  std::vector<milliseconds> pauses;
  std::vector<std::u16string> asked;
  std::vector<std::u16string> noticed;

  // The functions hold a pointer to this recorder, so it must outlive the InUseRetry and stay
  // where it is. The holders are copied in, and every path asked about gets the same list.
  InUseRetry Retry(std::vector<std::u16string> holders = {}, milliseconds budget = InUseRetry::kBudget) {
    return InUseRetry([this](milliseconds pause) { pauses.push_back(pause); },
                      [this, holders](std::u16string_view path) {
                        asked.emplace_back(path);
                        return holders;
                      },
                      [this](std::u16string_view path) { noticed.emplace_back(path); }, budget);
  }
  [[nodiscard]] milliseconds Total() const {
    milliseconds total{0};
    for (const milliseconds pause : pauses) total += pause;
    return total;
  }
};

TEST(InUseRetryTest, AFileLetGoWithinTheBudgetIsTakenAfterPauses) {
  Recorder recorder;
  InUseRetry retry = recorder.Retry();
  int tries = 0;
  // Three failures, then success on the fourth try: three pauses, one notice, and no holder lookup
  // because the budget was not used up.
  retry.Run(u"\\app\\a.dll", [&] {
    if (++tries <= 3) RaiseInUse();
  });
  EXPECT_EQ(tries, 4);
  EXPECT_EQ(recorder.pauses, (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(200)}));
  EXPECT_EQ(recorder.noticed, std::vector<std::u16string>{u"\\app\\a.dll"});
  EXPECT_TRUE(recorder.asked.empty());
}

TEST(InUseRetryTest, AFileHeldThroughTheBudgetFailsNamingItAndItsHolders) {
  Recorder recorder;
  InUseRetry retry = recorder.Retry({u"记事本", u"app.exe"});
  try {
    // The third argument is the staged file; its holders are looked up as well, but the message
    // names only the first path.
    retry.Run(u"\\app\\data\\a.dll", [] { RaiseInUse(); }, u"\\app\\updatesoftranddict\\data\\a.dll");
    FAIL() << "a held file was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), FailureKind::kInUse);
    // The code of the last failure is carried into the new error.
    EXPECT_EQ(e.SystemCode(), 32);
    // Both files asked about, each holder named once.
    EXPECT_EQ(e.Description(), u"文件正在被另一个程序使用: " + FromUtf8(NativePath(u"\\app\\data\\a.dll")) +
                                   u"(占用它的程序: 记事本、app.exe)");
  }
  // The pauses are 50 + 100 + 200 + 400 + 800 = 1550, then eight of 1000 make 9550, and a last one
  // of 450 uses up the budget exactly.
  EXPECT_EQ(recorder.Total(), InUseRetry::kBudget);
  EXPECT_EQ(recorder.asked.size(), 2U);
  EXPECT_EQ(recorder.noticed.size(), 1U);
}

TEST(InUseRetryTest, WithoutKnownHoldersTheReasonNamesTheFileOnly) {
  EXPECT_EQ(InUseReason(u"C:\\app\\a.dll", {}), u"文件正在被另一个程序使用: C:\\app\\a.dll");
}

// Access denied is not a matter of waiting: the error leaves on the first try, with neither pause
// nor notice.
TEST(InUseRetryTest, OtherFailuresAreNotWaitedFor) {
  Recorder recorder;
  InUseRetry retry = recorder.Retry();
  int tries = 0;
  EXPECT_THROW(retry.Run(u"\\app\\a.dll",
                         [&] {
                           ++tries;
                           throw Error(u"拒绝访问", FailureKind::kAccessDenied, 5);
                         }),
               Error);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(recorder.pauses.empty());
  EXPECT_TRUE(recorder.noticed.empty());
}

TEST(InUseRetryTest, TheBudgetHoldsForTheWholeInstallNotEachFile) {
  Recorder recorder;
  InUseRetry retry = recorder.Retry({}, milliseconds(1000));
  int tries = 0;
  retry.Run(u"\\app\\a", [&] {
    if (++tries <= 4) RaiseInUse();  // 50 + 100 + 200 + 400 ms
  });
  // The fifth try succeeds, so four pauses were taken and 250 ms remain for the files that follow.
  EXPECT_EQ(retry.Waited(), milliseconds(750));
  tries = 0;
  // The pauses start again at 50 for a new file, while the time waited goes on from 750.
  EXPECT_THROW(retry.Run(u"\\app\\b", [&] {
    ++tries;
    RaiseInUse();
  }),
               Error);
  // 50 + 100 + what is left (100): three pauses, four tries.
  EXPECT_EQ(tries, 4);
  EXPECT_EQ(recorder.Total(), milliseconds(1000));
  // Once spent, a held file fails at once.
  tries = 0;
  EXPECT_THROW(retry.Run(u"\\app\\c", [&] {
    ++tries;
    RaiseInUse();
  }),
               Error);
  // No pause is left, so the step still gets its one try before the error.
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace update
