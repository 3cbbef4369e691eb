// The built `update` started as a user or a script would start it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/files/file_system.h"
#include "testing/process.h"
#include "testing/update_binary.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempFolder;

// Starts the built program as a child process and compares its exit status and output with fixed
// text. Tests that need a program folder make their own TempFolder, so no update.txt carries over
// from one to the next. A folder without a usable address must end in exit status 3 and exactly
// these two JSON lines. Three tests compare the whole text, so a change in wording, key order or
// line ends fails them together.
const std::string kNoUpdateLines =
    "{\"event\":\"message\",\"text\":\"无更新\"}\n{\"event\":\"end\",\"exit\":3}\n";

// nullopt leaves the folder without update.txt, while a string of whatever length creates the
// file.
struct NoAddressCase {
  const char* name;
  std::optional<std::string> update_txt;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoAddressCase.
void PrintTo(const NoAddressCase& c, std::ostream* os) { *os << c.name; }

class JsonWithoutAddress : public ::testing::TestWithParam<NoAddressCase> {};

TEST_P(JsonWithoutAddress, PrintsNoUpdateAndExitsThree) {
  TempFolder dir;
  if (GetParam().update_txt) dir.Write(u"update.txt", *GetParam().update_txt);
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--json", "--program-folder", dir.Native()});
  EXPECT_EQ(run.exit_status, 3) << run.err;
  EXPECT_EQ(run.out, kNoUpdateLines);
}

INSTANTIATE_TEST_SUITE_P(Startup, JsonWithoutAddress,
                         ::testing::Values(NoAddressCase{"NoFile", std::nullopt},
                                           NoAddressCase{"EmptyFile", ""},
                                           NoAddressCase{"OnlySpaces", "     "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, UnreadableUpdateTxtIsNoUpdate) {
  TempFolder dir;
  // The address itself is well formed, so only the mode 0 set next can lead to "no update". Root
  // ignores file modes, hence the unprivileged run below.
  const auto path = dir.Write(u"update.txt", "http://127.0.0.1:1/upinfor.html");
  ::chmod(NativePath(path).c_str(), 0);
  // A copy the unprivileged user can reach, wherever the build folder lies.
  const std::string binary = dir.Native() + "/update";
  // copy_file carries the permission bits over, so the copy can be executed.
  std::filesystem::copy_file(testing::UpdateBinary(), binary);
  const ProcessResult run =
      RunProcess({binary, "--json", "--program-folder", dir.Native()}, /*unprivileged=*/true);
  EXPECT_EQ(run.exit_status, 3) << run.err;
  EXPECT_EQ(run.out, kNoUpdateLines);
}

TEST(Startup, TerminalFaceSaysNoUpdate) {
  TempFolder dir;
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--headless", "--program-folder", dir.Native()});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.out, "无更新\n");
}

TEST(Startup, AddressShowsTheLoadingCaption) {
  TempFolder dir;
  dir.Write(u"update.txt", "http://127.0.0.1:1/upinfor.html\r\n");
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--json", "--program-folder", dir.Native()});
  // rfind from position 0 can match only at the start, so this is a prefix test. What follows the
  // caption, such as the outcome of the connection, is left open.
  EXPECT_EQ(run.out.rfind("{\"event\":\"caption\",\"text\":\"获取数据中..........\"}\n", 0), 0u)
      << run.out;
}

TEST(CommandLine, WrongOptionPrintsTheReasonAndAHintOnStderrAndExitsTwo) {
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--frobnicate"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "update: unknown option --frobnicate\nTry 'update --help'.\n");
}

TEST(CommandLine, HelpAndVersionOnStdout) {
  const ProcessResult help = RunProcess({testing::UpdateBinary(), "--help"});
  EXPECT_EQ(help.exit_status, 0);
  // Only the start is compared, so the options listed after it can change freely.
  EXPECT_EQ(help.out.rfind("usage: update", 0), 0u);
  const ProcessResult version = RunProcess({testing::UpdateBinary(), "--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("update ", 0), 0u);
}

TEST(Startup, ProgramFolderDefaultsToTheExecutablesFolder) {
  // The build folder holds no update.txt.
  const ProcessResult run = RunProcess({testing::UpdateBinary(), "--json"});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.out, kNoUpdateLines);
}

}  // namespace
}  // namespace update
