// Finding and ending processes by their executable's name on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/processes/processes.h"
#include "testing/temp_folder.h"
#include "testing/test_child_win.h"

namespace update {
namespace {

bool Contains(const std::vector<int>& ids, int pid) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); }

// The test's own process id goes into the name, so test processes running side by side don't find
// each other's children: id 4242 and stem "update-sleeper-a-" give "update-sleeper-a-4242.exe".
std::u16string Unique(const char16_t* stem) {
  const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
  return stem + std::u16string(pid.begin(), pid.end()) + u".exe";
}

std::wstring Wide(const std::u16string& text) { return {text.begin(), text.end()}; }

TEST(ProcessIdsNamedWin, FindsTheExecutableByFileNameInAnyLetterCase) {
  // Declared before the child, so destroyed after it: Windows does not delete the executable of a
  // running program.
  testing::TempFolder folder;
  const std::u16string name = Unique(u"update-sleeper-a-");
  const std::wstring path = Wide(folder / name);
  ASSERT_TRUE(testing::CopyTestChild(path));
  testing::SleepingChild child(path);
  ASSERT_GT(child.Pid(), 0);

  EXPECT_TRUE(Contains(ProcessIdsNamed(name), child.Pid()));
  // Windows file names ignore letter case.
  std::u16string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; });
  EXPECT_TRUE(Contains(ProcessIdsNamed(upper), child.Pid()));
  // Another name with the same start, or the name without ".exe", is not it.
  EXPECT_FALSE(Contains(ProcessIdsNamed(name.substr(0, name.size() - 4)), child.Pid()));
  // Ending in the right name is not enough either, since the whole strings are compared.
  EXPECT_FALSE(Contains(ProcessIdsNamed(u"x" + name), child.Pid()));
  // Nor is the folder part of a name: a name is a file name.
  EXPECT_TRUE(ProcessIdsNamed(folder / name).empty());
}

TEST(ProcessIdsNamedWin, NeverTheCaller) {
  // Room for the longest path Windows allows, 32,767 characters, and its terminator; the call
  // returns the length without the terminator, which the resize then cuts to.
  std::wstring own(32768, L'\0');
  own.resize(::GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  const std::wstring file = own.substr(own.find_last_of(L"\\/") + 1);
  // The snapshot lists this process under the very name asked for, so only the comparison with its
  // own id keeps it out.
  EXPECT_FALSE(Contains(ProcessIdsNamed(std::u16string(file.begin(), file.end())),
                        static_cast<int>(::GetCurrentProcessId())));
}

TEST(TerminateProcessWin, EndsTheProcessAndNoOther) {
  testing::TempFolder folder;
  const std::wstring target = Wide(folder / Unique(u"update-sleeper-a-"));
  const std::wstring bystander = Wide(folder / Unique(u"update-sleeper-b-"));
  ASSERT_TRUE(testing::CopyTestChild(target));
  ASSERT_TRUE(testing::CopyTestChild(bystander));
  testing::SleepingChild victim(target);
  testing::SleepingChild other(bystander);
  ASSERT_GT(victim.Pid(), 0);
  ASSERT_GT(other.Pid(), 0);

  // Inside this namespace the plain name finds the one-argument function under test, which hides
  // the Win32 call of the same name.
  TerminateProcess(victim.Pid());

  EXPECT_TRUE(victim.Ends());
  EXPECT_TRUE(other.Running());
}

}  // namespace
}  // namespace update
