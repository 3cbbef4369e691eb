// When a run hands itself to an elevated copy, and that copy's command line.
// The elevation itself (the system's prompt) is Windows' own; here is the
// decision around it.
#include "app/elevated_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace update {
namespace {

struct ElevationCase {
  const char* name;
  bool may_elevate;
  bool can_ask;
  bool has_update_address;
  bool folders_may_change;
  bool elevate;
  bool probed;  // the folders were tried (a probe file written)
};

void PrintTo(const ElevationCase& c, std::ostream* os) { *os << c.name; }

class ShouldRunElevatedTest : public ::testing::TestWithParam<ElevationCase> {};

TEST_P(ShouldRunElevatedTest, OnlyForAFolderThatCannotBeChangedWhenAllowedAndUseful) {
  const ElevationCase& c = GetParam();
  bool probed = false;
  EXPECT_EQ(ShouldRunElevated(c.may_elevate, c.can_ask, c.has_update_address,
                              [&] {
                                probed = true;
                                return c.folders_may_change;
                              }),
            c.elevate);
  EXPECT_EQ(probed, c.probed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShouldRunElevatedTest,
    ::testing::Values(ElevationCase{"ProtectedFolder", true, true, true, false, true, true},
                      ElevationCase{"WritableFolder", true, true, true, true, false, true},
                      // --no-elevate, or the elevated copy itself: never a second time.
                      ElevationCase{"NotAllowed", false, true, true, false, false, false},
                      // Already elevated (every process under Wine), or Linux.
                      ElevationCase{"NothingToAskFor", true, false, true, false, false, false},
                      // No update.txt: the run says "无更新" without changing anything.
                      ElevationCase{"NoUpdate", true, true, false, false, false, false}),
    [](const ::testing::TestParamInfo<ElevationCase>& info) { return std::string(info.param.name); });

CommandLine Line(std::vector<std::string> args, Face face) {
  CommandLine line;
  line.arguments = std::move(args);
  line.face = face;
  return line;
}

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> given;
  Face face;
  std::vector<std::string> elevated;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class ElevatedArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ElevatedArgumentsTest, TheSameLineMarkedBeforeThenRunsArguments) {
  const ArgumentsCase& c = GetParam();
  EXPECT_EQ(ElevatedArguments(Line(c.given, c.face), "update-events-ab"), c.elevated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElevatedArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"Window", {}, Face::kDefault, {"--elevated-run"}},
        ArgumentsCase{"Terminal", {"--headless", "--answer", "yes"}, Face::kTerminal,
                      {"--headless", "--answer", "yes", "--elevated-run"}},
        // The events come back through the pipe.
        ArgumentsCase{"Json", {"--json", "--connections", "3"}, Face::kJson,
                      {"--json", "--connections", "3", "--elevated-run", "--event-pipe", "update-events-ab"}},
        // After "--" the words are the started program's, a "--" among them.
        ArgumentsCase{"ThenRunArguments",
                      {"--json", "--then-run", "app.exe", "--", "--json", "--"},
                      Face::kJson,
                      {"--json", "--then-run", "app.exe", "--elevated-run", "--event-pipe", "update-events-ab", "--",
                       "--json", "--"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

TEST(StatusAfterElevatedCopy, TheCopysStatusWhenItRanElseThisRunGoesOn) {
  const auto ended = [](int status) {
    ElevatedRun run;
    run.outcome = ElevatedRun::Outcome::kEnded;
    run.exit_status = status;
    return run;
  };
  EXPECT_EQ(StatusAfterElevatedCopy(ended(0)), 0);
  EXPECT_EQ(StatusAfterElevatedCopy(ended(1)), 1);
  EXPECT_EQ(StatusAfterElevatedCopy(ended(3)), 3);
  // The prompt declined (ERROR_CANCELLED) or no copy started: this run, no
  // longer allowed to ask, ends with "需要管理员权限才能更新此文件夹".
  ElevatedRun declined;
  declined.outcome = ElevatedRun::Outcome::kDeclined;
  declined.system_code = 1223;
  EXPECT_EQ(StatusAfterElevatedCopy(declined), std::nullopt);
  ElevatedRun not_started;
  not_started.system_code = 2;
  EXPECT_EQ(StatusAfterElevatedCopy(not_started), std::nullopt);
}

}  // namespace
}  // namespace update
