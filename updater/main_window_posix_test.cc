// The updater window's start meeting Linux permissions.
#include "updater/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/file_system.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"
#include "updater/fake_main_view.h"

namespace update {
namespace {

using fakes::FakeView;
using testing::TempFolder;

// Mode 0 stops only a process without root's override, so the window starts inside
// RunUnprivileged, and the lambda's result is the status the test expects.
TEST(Startup, UnreadableUpdateTxtSaysNoUpdate) {
  TempFolder dir;
  const auto path = dir.Write(u"update.txt", "http://example.com/upinfor.html");
  ::chmod(NativePath(path).c_str(), 0);
  const int status = testing::RunUnprivileged([&] {
    FakeView view;
    MainWindow window(view, dir.Path());
    window.Form_Load();
    // Both events must match in order, with nothing extra, for status 0.
    return view.events == std::vector<std::u16string>{u"message:无更新", u"end:3"} ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace update
