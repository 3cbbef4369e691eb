// Starting a program "elevated" and relaying what it sends through its event
// pipe. Under Wine every process is elevated already and "runas" starts the
// program as it is, so the prompt and its refusal cannot be shown here;
// the pipe, the wait and the exit status can.
#include "platform/processes/elevation.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "testing/temp_folder.h"
#include "testing/test_child_win.h"

namespace update {
namespace {

struct Relayed {
  std::mutex mutex;
  std::string bytes;
  void Add(std::string_view more) {
    const std::lock_guard<std::mutex> lock(mutex);
    bytes += more;
  }
};

std::u16string ChildCopy(const testing::TempFolder& folder) {
  const std::u16string path = folder / u"child.exe";
  EXPECT_TRUE(testing::CopyTestChild(std::wstring(path.begin(), path.end())));
  return path;
}

TEST(Elevation, WhatTheRunSendsToItsPipeComesBackAndItsStatusWithIt) {
  testing::TempFolder folder;
  Relayed relayed;
  std::u16string pipe_given;
  const ElevatedRun run = RunElevatedRelaying(
      ChildCopy(folder),
      [&](const std::u16string& pipe) {
        pipe_given = pipe;
        return std::vector<std::u16string>{u"--send-to-pipe", pipe};
      },
      [&](std::string_view bytes) { relayed.Add(bytes); });
  EXPECT_EQ(run.outcome, ElevatedRun::Outcome::kEnded);
  EXPECT_EQ(run.exit_status, 7);
  EXPECT_TRUE(IsEventPipeName(pipe_given));
  EXPECT_EQ(relayed.bytes, "line one\nline two\n");
}

TEST(Elevation, ARunThatNeverOpensThePipeEndsTheWaitToo) {
  testing::TempFolder folder;
  Relayed relayed;
  const ElevatedRun run = RunElevatedRelaying(
      ChildCopy(folder), [](const std::u16string&) { return std::vector<std::u16string>{u"plain"}; },
      [&](std::string_view bytes) { relayed.Add(bytes); });
  EXPECT_EQ(run.outcome, ElevatedRun::Outcome::kEnded);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(relayed.bytes, "");
}

TEST(Elevation, AProgramThatIsNotThereIsNotStarted) {
  testing::TempFolder folder;
  const ElevatedRun run = RunElevatedRelaying(
      folder / u"missing.exe", [](const std::u16string&) { return std::vector<std::u16string>{}; },
      [](std::string_view) {});
  EXPECT_EQ(run.outcome, ElevatedRun::Outcome::kNotStarted);
  EXPECT_NE(run.system_code, 0);
}

TEST(Elevation, NothingButAnEventPipeIsOpenedForTheOutput) {
  EXPECT_FALSE(SendStandardOutputTo(u"update-events-00000000000000000000000000000000"));  // no such pipe
  EXPECT_FALSE(SendStandardOutputTo(u"..\\..\\C:\\Windows\\win.ini"));
}

}  // namespace
}  // namespace update
