// File-system behaviour that is Windows' own: separators, the hidden and
// system attributes, files other programs hold open, running programs and
// letter case.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/running_copy_win.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

TEST(Paths, NativeFormIsTheCoreFormWithBackslashes) {
  EXPECT_EQ(CorePath("C:/app/中"), u"C:\\app\\中");
  EXPECT_EQ(NativePath(u"C:\\app/中"), "C:\\app\\\xE4\xB8\xAD");
  EXPECT_EQ(CorePath(NativePath(u"\\\\server\\share\\a")), u"\\\\server\\share\\a");
}

// The directory search does not list hidden or system files as files; they
// are still there to be listed, read and written.
TEST(OrdinaryFile, HiddenAndSystemFilesDoNotCount) {
  TempFolder dir;
  struct Case {
    const char16_t* name;
    DWORD attributes;
    bool ordinary;
  };
  for (const Case& c : {Case{u"plain.txt", FILE_ATTRIBUTE_NORMAL, true}, Case{u"ro.txt", FILE_ATTRIBUTE_READONLY, true},
                        Case{u"archive.txt", FILE_ATTRIBUTE_ARCHIVE, true},
                        Case{u"hidden.txt", FILE_ATTRIBUTE_HIDDEN, false},
                        Case{u"system.txt", FILE_ATTRIBUTE_SYSTEM, false},
                        Case{u"both.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false}}) {
    const std::u16string path = dir.Write(c.name, "x");
    ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), c.attributes));
    EXPECT_EQ(OrdinaryFileExists(path), c.ordinary) << ToUtf8(c.name);
    EXPECT_TRUE(PathExists(path)) << ToUtf8(c.name);
    EXPECT_EQ(ReadFileBytes(path), std::vector<std::uint8_t>{'x'}) << ToUtf8(c.name);
  }
  EXPECT_EQ(ListFolder(dir.Path()).size(), 6u);
  // Rewritten in place: it stays hidden.
  const std::uint8_t two[] = {'a', 'b'};
  WriteFileBytes(dir / u"hidden.txt", two, 2);
  EXPECT_EQ(dir.Read(u"hidden.txt"), "ab");
  EXPECT_TRUE(::GetFileAttributesW(Wide(dir / u"hidden.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

// A file another program opened without sharing.
class LockedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    locked_ = dir_.Write(u"locked.dll", "in use");
    handle_ = ::CreateFileW(Wide(locked_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  TempFolder dir_;
  std::u16string locked_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(LockedFile, CannotBeReplacedReadOrRemovedAndSaysWhy) {
  const std::u16string staged = dir_.Write(u"staged.dll", "new");
  const std::uint8_t byte = 1;
  const std::u16string expected = u"文件正在被另一个程序使用: " + FromUtf8(NativePath(locked_));
  struct Case {
    const char* call;
    std::function<void()> run;
  };
  for (const Case& c : {Case{"MoveFileOver", [&] { MoveFileOver(staged, locked_); }},
                        Case{"RemoveFile", [&] { RemoveFile(locked_); }},
                        Case{"RenameFile", [&] { RenameFile(locked_, dir_ / u"other.dll"); }},
                        Case{"ReadFileBytes", [&] { (void)ReadFileBytes(locked_); }},
                        Case{"WriteFileBytes", [&] { WriteFileBytes(locked_, &byte, 1); }}}) {
    try {
      c.run();
      ADD_FAILURE() << c.call << ": no failure";
    } catch (const Error& e) {
      EXPECT_EQ(ToUtf8(e.Description()), ToUtf8(expected)) << c.call;
    }
  }
  EXPECT_EQ(SizeOfOpenedFile(locked_), std::nullopt);
  // Nothing was set aside or lost on the way.
  EXPECT_EQ(ListFolder(dir_.Path()).size(), 2u);
  EXPECT_EQ(dir_.Read(u"staged.dll"), "new");
  // Let go, it is replaced.
  ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  MoveFileOver(staged, locked_);
  EXPECT_EQ(dir_.Read(u"locked.dll"), "new");
}

// A running program cannot be replaced but can be renamed: it goes aside to
// <name>.old~<hex>, where it stays until it ends.
TEST(MoveFileOver, ReplacesARunningProgram) {
  TempFolder dir;
  testing::RunningCopy running(Wide(dir / u"app.exe"));
  ASSERT_TRUE(running.Started());
  EXPECT_THROW(RemoveFile(dir / u"app.exe"), Error);
  const std::u16string staged = dir.Write(u"staged.exe", "new program");
  MoveFileOver(staged, dir / u"app.exe");
  EXPECT_EQ(dir.Read(u"app.exe"), "new program");
  EXPECT_FALSE(PathExists(staged));
  EXPECT_TRUE(running.Running());
  std::vector<std::u16string> set_aside;
  for (const FolderItem& item : ListFolder(dir.Path())) {
    if (item.name.rfind(u"app.exe.old~", 0) == 0) set_aside.push_back(item.name);
  }
  ASSERT_EQ(set_aside.size(), 1u);
  const std::u16string& aside = set_aside[0];
  EXPECT_EQ(aside.size(), std::u16string(u"app.exe.old~").size() + 16) << ToUtf8(aside);
  EXPECT_EQ(aside.find_first_not_of(u"0123456789abcdef", 12), std::u16string::npos) << ToUtf8(aside);
  running.End();
  RemoveFile(dir / aside);
}

// Names differ by their letters, not by letter case.
TEST(RealParentLiesIn, LetterCaseDoesNotMatter) {
  TempFolder dir;
  dir.Write(u"App/Sub/a", "");
  EXPECT_TRUE(RealParentLiesIn(dir / u"APP\\SUB\\a", dir / u"app"));
  EXPECT_TRUE(RealParentLiesIn(dir / u"app\\new\\a", dir / u"APP"));
  EXPECT_TRUE(OrdinaryFileExists(dir / u"app\\sub\\A"));
  const std::u16string real = RealPath(dir.Path()).value();
  EXPECT_EQ(RealPath(dir / u"app\\sub"), real + u"\\App\\Sub");
}

// Windows takes ".." by the text, before the folder it leaves is looked up.
TEST(RealPath, DotDotAfterAMissingFolderIsTakenByTheText) {
  TempFolder dir;
  const std::u16string real = RealPath(dir.Path()).value();
  EXPECT_EQ(RealPath(dir / u"missing\\..\\x"), real + u"\\x");
}

}  // namespace
}  // namespace update
