// A watched start tells an opener that gives up at once from one that runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/processes/program_runner.h"
#include "platform/text/utf.h"
#include "testing/recording_program.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

// Runs real programs through StartProgram and StartDetached and checks what comes back. The
// watched cases look only at the returned bool. The detached ones have a script record its
// arguments, folder, session and output target next to itself, and then compare that record with
// what was asked for. The failure cases expect false and no record.
TEST(StartProgramWatched, AFailureWithinTheWatchIsReportedAndARunningProgramCountsAsStarted) {
  struct Case {
    const char16_t* program;
    std::vector<std::u16string> args;
    int watch_ms;
    bool started;
  };
  // With a watch of 0 the polling loop never runs, so even "false" counts as started; "sleep 5"
  // outlives its 200 ms, about 20 polls of 10 ms. The missing program fails in posix_spawnp,
  // before any watching.
  for (const Case& c : {Case{u"false", {}, 3000, false}, Case{u"true", {}, 3000, true},
                        Case{u"sleep", {u"5"}, 200, true}, Case{u"false", {}, 0, true},
                        Case{u"no-such-program-here", {}, 3000, false}}) {
    EXPECT_EQ(StartProgram(c.program, c.args, c.watch_ms), c.started)
        << ToUtf8(c.program) << " watched " << c.watch_ms << " ms";
  }
}

// Each argument arrives as it was given, in the folder asked for, in a
// session of its own, with nothing of ours as its output.
TEST(StartDetached, RunsInTheFolderInItsOwnSessionWithTheArgumentsAsGiven) {
  testing::TempFolder dir;
  const std::string program = dir.Native() + "/a program";
  testing::WriteRecordingScript(program);
  // A shell on the way would split, expand or drop several of these: the empty word, the
  // substitutions, the newline, the lone star.
  const std::vector<std::u16string> args = {u"plain", u"my vpn", u"", u"say \"hi\"", u"$(id); `true` | more",
                                            u"line\nbreak", u"放要更新的文件 1", u"*"};
  const std::string folder = dir.Native() + "/work";
  ::mkdir(folder.c_str(), 0755);
  ASSERT_TRUE(StartDetached(FromUtf8(program), args, FromUtf8(folder)));
  // StartDetached returns once the intermediate child has ended, which can be before the script
  // has written its record.
  const auto recorded = testing::AwaitRecording(program);
  ASSERT_TRUE(recorded);
  std::vector<std::string> expected;
  for (const auto& arg : args) expected.push_back(ToUtf8(arg));
  EXPECT_EQ(recorded->args, expected);
  EXPECT_EQ(recorded->cwd, folder);
  EXPECT_EQ(recorded->stdout_target, "/dev/null");
  EXPECT_NE(recorded->session, std::to_string(::getsid(0)));
  // An empty session would also differ from ours and satisfy the check above.
  EXPECT_FALSE(recorded->session.empty());
}

TEST(StartDetached, WhatCannotBeStartedIsReported) {
  testing::TempFolder dir;
  const std::string plain = dir.Native() + "/plain.txt";
  dir.Write(u"plain.txt", "not a program");
  const std::string script = dir.Native() + "/run";
  testing::WriteRecordingScript(script);
  const std::u16string folder = FromUtf8(dir.Native());
  EXPECT_FALSE(StartDetached(FromUtf8(dir.Native() + "/missing"), {}, folder));
  EXPECT_FALSE(StartDetached(FromUtf8(plain), {}, folder)) << "not executable";
  EXPECT_FALSE(StartDetached(FromUtf8(script), {}, FromUtf8(dir.Native() + "/no-such-folder")));
  // The length 3 keeps the NUL and the "b"; built from the bare literal, the string would end at
  // "a".
  EXPECT_FALSE(StartDetached(FromUtf8(script), {std::u16string(u"a\0b", 3)}, folder));
  EXPECT_FALSE(StartDetached(u"", {}, folder));
  EXPECT_TRUE(testing::Recordings(script).empty());
}

}  // namespace
}  // namespace update
