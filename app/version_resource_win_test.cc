/*
 * Reads the version resource of the built update.exe and compares its strings and its binary
 * version number with the expected values. The size is asked for first, to make a buffer that the
 * resource is copied into. VerQueryValueW returns pointers into that buffer, so it must outlive
 * every use of them.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/utf.h"

namespace update {
namespace {

// update.exe lies beside this test program in the build.
std::wstring ProgramBesideUs() {
  std::wstring path(MAX_PATH, L'\0');
  // The call returns the number of characters copied without the terminator, so the resize cuts
  // off the unused zeros.
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"update.exe";
}

std::u16string StringValue(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // Names one language and code page block: strings stored under another block come back as
  // "(none)".
  const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return u"(none)";
  return std::u16string(static_cast<const char16_t*>(value));
}

TEST(VersionResource, DescribesTheProgramInChinese) {
  const std::wstring exe = ProgramBesideUs();
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  ASSERT_GT(size, 0u) << "no version resource, error " << ::GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  EXPECT_EQ(StringValue(info, L"ProductName"), u"update");
  EXPECT_EQ(StringValue(info, L"FileDescription"), u"应用程序自动更新");
  EXPECT_EQ(StringValue(info, L"FileVersion"), FromUtf8(UPDATE_VERSION));
  EXPECT_EQ(StringValue(info, L"OriginalFilename"), u"update.exe");

  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixed, &length));
  const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // Each DWORD packs two 16-bit parts. For 1.2.3 the MS value is 0x00010002 and the high word of
  // LS is 3; the fourth part is not compared.
  const std::string version = std::to_string(HIWORD(numbers->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(numbers->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(numbers->dwFileVersionLS));
  EXPECT_EQ(version, UPDATE_VERSION);
}

}  // namespace
}  // namespace update
