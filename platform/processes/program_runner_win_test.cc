// Starting programs on Windows: each argument arrives as it was given,
// through the C runtime's reading of the command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/processes/program_runner.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"
#include "testing/test_child_win.h"

namespace update {
namespace {

// Copies a small recording program into a temporary folder, starts it through StartProgram or
// StartDetached, and compares the arguments it recorded with those given. The parameterised tests
// run every argument set through both ways of starting, so the quoting done by AppendQuoted is
// checked against a real parse of the command line. The remaining tests cover refused starts and
// the lookup on PATH, which they change for the whole process while they run.
std::wstring Wide(const std::u16string& text) { return {text.begin(), text.end()}; }

struct ArgumentsCase {
  const char* name;
  std::vector<std::u16string> args;
};

// GoogleTest finds this by its name and signature and prints the case name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class StartProgramArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(StartProgramArguments, ArriveEachAsOneArgumentAsGiven) {
  const auto& c = GetParam();
  testing::TempFolder folder;
  const std::u16string program = folder / u"recorder.exe";
  ASSERT_TRUE(testing::CopyTestChild(Wide(program)));

  ASSERT_TRUE(StartProgram(program, c.args));

  std::vector<std::string> expected;
  for (const auto& arg : c.args) expected.push_back(ToUtf8(arg));
  EXPECT_EQ(testing::RecordedArguments(Wide(program)), expected);
}

// Detached, in the folder asked for: the same arguments arrive.
TEST_P(StartProgramArguments, ArriveDetachedAsGivenInTheFolderAsked) {
  const auto& c = GetParam();
  testing::TempFolder folder;
  const std::u16string program = folder / u"recorder.exe";
  ASSERT_TRUE(testing::CopyTestChild(Wide(program)));
  // A second folder, apart from the program's own, so that a start which ignored the requested
  // folder would show up in the recorded one.
  testing::TempFolder work;

  ASSERT_TRUE(StartDetached(program, c.args, work.Path()));

  std::vector<std::string> expected;
  for (const auto& arg : c.args) expected.push_back(ToUtf8(arg));
  EXPECT_EQ(testing::RecordedArguments(Wide(program)), expected);
  // The record's name has a part between the program name and ".cwd" that the test does not know,
  // hence the wildcard. cFileName comes back without its folder, which is put in front again
  // below.
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((Wide(program) + L".*.cwd").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  ::FindClose(search);
  EXPECT_EQ(testing::ReadWholeFile(Wide(folder.Path()) + L"\\" + found.cFileName), ToUtf8(work.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    ProgramRunnerWin, StartProgramArguments,
    ::testing::Values(
        ArgumentsCase{"PlainWords", {u"office", u"alice", u"secret"}},
        ArgumentsCase{"Blanks", {u"my vpn", u" lead", u"trail ", u"tab\there"}},
        ArgumentsCase{"Empty", {u"", u"a", u""}},
        ArgumentsCase{"Quotes", {u"\"", u"say \"hi\"", u"\"\"", u"a\"b"}},
        ArgumentsCase{"BackslashesBeforeQuotes", {u"a\\\"b", u"a\\\\\"b", u"\\\"", u"\\\\\""}},
        ArgumentsCase{"BackslashesAtTheEnd", {u"C:\\Program Files\\", u"x\\\\", u"\\", u"a b\\"}},
        ArgumentsCase{"BackslashesInside", {u"C:\\a\\b", u"\\\\server\\share", u"a\\ b"}},
        ArgumentsCase{"ShellCharacters", {u"& echo x", u"| more", u"%PATH%", u"^", u"<>", u"$(id); `true`"}},
        ArgumentsCase{"Chinese", {u"我的连接", u"放要更新的文件 1"}},
        ArgumentsCase{"NoArguments", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramRunnerWin, AnArgumentWithANulIsRefused) {
  testing::TempFolder folder;
  const std::u16string program = folder / u"recorder.exe";
  ASSERT_TRUE(testing::CopyTestChild(Wide(program)));
  EXPECT_FALSE(StartProgram(program, {std::u16string(u"a\0b", 3)}));
  EXPECT_FALSE(StartProgram(folder / u"missing.exe", {}));
  EXPECT_FALSE(StartProgram(u"", {}));
  EXPECT_FALSE(StartDetached(program, {std::u16string(u"a\0b", 3)}, folder.Path()));
  EXPECT_FALSE(StartDetached(folder / u"missing.exe", {}, folder.Path()));
  // The bare name is checked as a path relative to the current folder, and the copy lies in the
  // temporary one.
  EXPECT_FALSE(StartDetached(u"recorder.exe", {}, folder.Path())) << "never looked up on PATH";
  EXPECT_FALSE(StartDetached(program, {}, folder / u"no-such-folder"));
  const std::u16string script = folder / u"run.bat";
  // The copy has the contents of a real program, so the refusal can only come from its extension.
  ASSERT_TRUE(::CopyFileW(Wide(program).c_str(), Wide(script).c_str(), FALSE));
  EXPECT_FALSE(StartDetached(script, {}, folder.Path())) << "a script would run in cmd.exe";
}

// Sets PATH for the life of the object, then puts back what was there.
class ScopedPath {
 public:
  explicit ScopedPath(const std::u16string& path) {
    wchar_t old[32768];
    const DWORD n = ::GetEnvironmentVariableW(L"PATH", old, 32768);
    // On success n is the length without the ending NUL; a value too long for the buffer gives the
    // size needed instead. old_ stays empty when nothing was read, and the destructor then removes
    // the variable.
    if (n > 0 && n < 32768) old_ = old;
    ::SetEnvironmentVariableW(L"PATH", Wide(path).c_str());
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  ~ScopedPath() { ::SetEnvironmentVariableW(L"PATH", old_.empty() ? nullptr : old_.c_str()); }

 private:
  std::wstring old_;
};

TEST(ProgramRunnerWin, FindsProgramsOnPathWithOrWithoutTheirExtension) {
  testing::TempFolder folder;
  const std::u16string program = folder / u"update-dialer.exe";
  ASSERT_TRUE(testing::CopyTestChild(Wide(program)));
  // A script would run in cmd.exe, a shell: it is not a program here.
  (void)folder.Write(u"update-script.cmd", "@echo off\r\n");
  // Declared after the folder, so PATH is put back before the folder goes away.
  ScopedPath path(folder.Path());

  EXPECT_TRUE(ProgramOnPath(u"update-dialer"));
  EXPECT_TRUE(ProgramOnPath(u"update-dialer.exe"));
  EXPECT_TRUE(ProgramOnPath(u"UPDATE-DIALER"));
  EXPECT_TRUE(ProgramOnPath(program));
  // Without an extension only .exe and .com from PATHEXT are tried, so the .cmd is not found. With
  // the full name below, the search can find the file, but IsProgramFile turns it down.
  EXPECT_FALSE(ProgramOnPath(u"update-script"));
  EXPECT_FALSE(ProgramOnPath(u"update-script.cmd"));
  EXPECT_FALSE(ProgramOnPath(u"update-no-such-program"));
  EXPECT_FALSE(ProgramOnPath(u""));

  // Found on PATH by name, it is started with the arguments as given.
  ASSERT_TRUE(StartProgram(u"update-dialer", {u"a b", u"c"}));
  EXPECT_EQ(testing::RecordedArguments(Wide(program)), (std::vector<std::string>{"a b", "c"}));
}

}  // namespace
}  // namespace update
