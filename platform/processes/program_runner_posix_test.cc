// A watched start tells an opener that gives up at once from one that runs.
#include <gtest/gtest.h>

#include "platform/processes/program_runner.h"
#include "platform/text/utf.h"

namespace update {
namespace {

TEST(StartProgramWatched, AFailureWithinTheWatchIsReportedAndARunningProgramCountsAsStarted) {
  struct Case {
    const char16_t* program;
    std::vector<std::u16string> args;
    int watch_ms;
    bool started;
  };
  for (const Case& c : {Case{u"false", {}, 3000, false}, Case{u"true", {}, 3000, true},
                        Case{u"sleep", {u"5"}, 200, true}, Case{u"false", {}, 0, true},
                        Case{u"no-such-program-here", {}, 3000, false}}) {
    EXPECT_EQ(StartProgram(c.program, c.args, c.watch_ms), c.started)
        << ToUtf8(c.program) << " watched " << c.watch_ms << " ms";
  }
}

}  // namespace
}  // namespace update
