// The updater window's start meeting what Windows has: hidden files and
// files other programs hold open.
#include "updater/main_window.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/temp_folder.h"
#include "updater/fake_main_view.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using fakes::FakeView;
using testing::TempFolder;

std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

// A hidden update.txt is not seen, one held open without sharing cannot be
// read: both say there is no update.
TEST(Startup, HiddenOrHeldUpdateTxtSaysNoUpdate) {
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "hidden" : "held");
    TempFolder dir;
    const auto path = dir.Write(u"update.txt", "http://example.com/upinfor.html");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (hidden) {
      ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    } else {
      held = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    FakeView view;
    MainWindow window(view, dir.Path());
    window.Form_Load();
    EXPECT_THAT(view.events, ElementsAre(u"message:无更新", u"end:3"));
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  }
}

}  // namespace
}  // namespace update
