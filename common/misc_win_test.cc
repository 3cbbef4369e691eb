// Ending processes and dialling on Windows: programs found by their
// executable's name, and rasdial started without a shell.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/misc.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"
#include "testing/test_child_win.h"

namespace update {
namespace {

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one by one without conversion.
std::wstring Wide(const std::u16string& text) { return {text.begin(), text.end()}; }

// KillProcessByName looks at processes beyond this test's own children. The process id in the name
// keeps it from matching a child of another test run at the same time.
std::u16string Unique(const char16_t* stem) {
  const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
  return stem + std::u16string(pid.begin(), pid.end()) + u".exe";
}

struct KillCase {
  const char* name;
  std::u16string target;     // executable name; the process id is added
  std::u16string bystander;  // another executable's name, the same added
  bool other_letter_case;    // the name is given in capitals
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KillProcessByNameWin : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillProcessByNameWin, EndsTheNamedProcessOnly) {
  const auto& c = GetParam();
  testing::TempFolder folder;
  const std::u16string target = Unique(c.target.c_str());
  const std::u16string bystander = Unique(c.bystander.c_str());
  // Both files are copies of the same program, so the executable's name is what tells the two
  // children apart.
  ASSERT_TRUE(testing::CopyTestChild(Wide(folder / target)));
  ASSERT_TRUE(testing::CopyTestChild(Wide(folder / bystander)));
  testing::SleepingChild victim(Wide(folder / target));
  testing::SleepingChild other(Wide(folder / bystander));
  // Without two started children the checks below would mean nothing, so the test stops here.
  ASSERT_GT(victim.Pid(), 0);
  ASSERT_GT(other.Pid(), 0);

  std::u16string name = target;
  if (c.other_letter_case) {
    // Only the name passed to the search changes; the file on disk and the running process keep
    // their small letters.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char16_t ch) { return ch >= u'a' && ch <= u'z' ? char16_t(ch - u'a' + u'A') : ch; });
  }
  KillProcessByName(name);

  EXPECT_TRUE(victim.Ends());
  EXPECT_TRUE(other.Running());
}

// Windows file names ignore letter case, and so does the search by name.
INSTANTIATE_TEST_SUITE_P(
    Misc, KillProcessByNameWin,
    ::testing::Values(KillCase{"LongNamesWithTheSameStart", u"update-sleeper-a-", u"update-sleeper-b-", false},
                      KillCase{"OneNameStartsTheOther", u"us", u"us-", false},
                      KillCase{"NameInCapitals", u"update-sleeper-a-", u"update-sleeper-b-", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KillProcessByNameWin, NoSuchProcessIsQuiet) {
  EXPECT_NO_THROW(KillProcessByName(Unique(u"no-such-program-")));
  // An empty name must match no process, not every one.
  EXPECT_NO_THROW(KillProcessByName(u""));
}

// Sets PATH for the life of the object, then puts back what was there.
class ScopedPath {
 public:
  explicit ScopedPath(const std::wstring& path) {
    // 32768 characters is the most an environment variable can take, its closing NUL included.
    std::wstring old(32768, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"PATH", old.data(), static_cast<DWORD>(old.size()));
    // The call returns the length without the NUL, 0 when PATH is not set, or the size needed when
    // the buffer is too small. Only the first is a value to keep.
    if (n > 0 && n < old.size()) old_ = old.substr(0, n);
    ::SetEnvironmentVariableW(L"PATH", path.c_str());
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
  // An empty old_ means that no value was kept; a null pointer then removes the variable.
  ~ScopedPath() { ::SetEnvironmentVariableW(L"PATH", old_.empty() ? nullptr : old_.c_str()); }

 private:
  std::wstring old_;
};

struct RedialCase {
  const char* name;
  std::u16string entry;
  std::u16string user;
  std::u16string password;
};

void PrintTo(const RedialCase& c, std::ostream* os) { *os << c.name; }

class RedialConnectionWin : public ::testing::TestWithParam<RedialCase> {};

TEST_P(RedialConnectionWin, HangsUpThenDialsWithEachValueOneArgument) {
  const auto& c = GetParam();
  testing::TempFolder folder;
  // A rasdial.exe that records each start's arguments, first on PATH.
  const std::wstring dialer = Wide(folder / u"rasdial.exe");
  ASSERT_TRUE(testing::CopyTestChild(dialer));
  std::wstring path(32768, L'\0');
  // Cuts the buffer to the length returned; otherwise its NULs would stay in the text.
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  // The folder goes in front so that its rasdial.exe is found before the system's own. Declared
  // after the folder, this object is destroyed first, so PATH no longer names the folder when that
  // goes.
  ScopedPath scoped(Wide(folder.Path()) + L";" + path);

  RedialConnection(c.entry, c.user, c.password);

  std::vector<std::vector<std::string>> expected = {{ToUtf8(c.entry), "/DISCONNECT"},
                                                    {ToUtf8(c.entry), ToUtf8(c.user), ToUtf8(c.password)}};
  // RedialConnection does not wait for the programs it starts, so their records may be finished in
  // either order. The comparison therefore uses sorted order, not calling order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::RecordedCalls(dialer, 2), expected);
}

// A Windows program gets its arguments as one command line, so each value must survive quoting. A
// backslash at the end would escape the closing quote unless doubled, an empty value would vanish
// without a pair of quotes, and %USERNAME% must arrive unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Misc, RedialConnectionWin,
    ::testing::Values(RedialCase{"PlainWords", u"office", u"alice", u"secret"},
                      RedialCase{"BlanksAndQuotes", u"my vpn", u"a b", u"pa ss \"q\" 'x' \\"},
                      RedialCase{"ShellCharacters", u"我的连接", u"%USERNAME%", u"& echo x | more ^ \"a\\\" b\\"},
                      RedialCase{"EmptyValues", u"office", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace update
