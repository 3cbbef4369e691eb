// The install as a transaction meeting what Windows has: a running program
// can be renamed but neither overwritten nor deleted.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/running_copy_win.h"
#include "updater/in_use_retry.h"
#include "updater/update_run_fixture.h"

namespace update::run_test {
namespace {

using ::testing::HasSubstr;

std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

int MovedAside(const TempFolder& folder) {
  int aside = 0;
  for (const FolderItem& item : ListFolder(folder.Path())) aside += item.name.find(u".old~") != std::u16string::npos;
  return aside;
}

// The install's waiting for held files without waiting for real: each
// pause is recorded, and `at_pause` runs in it (a holder lets go there).
struct RecordedWaits {
  std::vector<std::chrono::milliseconds> pauses;
  std::function<void(std::size_t pause)> at_pause = [](std::size_t) {};

  std::function<InUseRetry()> Maker(std::vector<std::u16string> holders = {}) {
    return [this, holders] {
      return InUseRetry(
          [this](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            at_pause(pauses.size());
          },
          [holders](std::u16string_view) { return holders; });
    };
  }
  [[nodiscard]] std::chrono::milliseconds Total() const {
    std::chrono::milliseconds total{0};
    for (const auto pause : pauses) total += pause;
    return total;
  }
};

HANDLE HoldWithoutSharing(const std::u16string& path) {
  return ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A scanner that holds the old file a moment: the install waits for it
// and completes.
TEST_F(UpdateRun, AFileLetGoWhileTheInstallWaitsIsReplaced) {
  program.Write(u"data.dll", "old data");
  PublishManifest({Publish(u"", u"a.txt", "new a"), Publish(u"", u"data.dll", "new data")});
  HANDLE held = HoldWithoutSharing(program / u"data.dll");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RecordedWaits waits;
  waits.at_pause = [&](std::size_t pause) {
    if (pause == 3) {
      ::CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
    }
  };
  window.SetInUseRetry(waits.Maker());
  EXPECT_EQ(Run(), kExitCompleted);
  if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
  EXPECT_EQ(waits.pauses.size(), 3u);
  EXPECT_EQ(program.Read(u"data.dll"), "new data");
  EXPECT_EQ(program.Read(u"a.txt"), "new a");
}

// Held past the wait: the install is undone, and the reason names the file
// and the program that holds it, as the system tells it (Wine's Restart
// Manager names nobody: the holders come from the test here).
TEST_F(UpdateRun, AFileHeldPastTheWaitUndoesTheInstallNamingItsHolder) {
  program.Write(u"a.txt", "old a");
  program.Write(u"data.dll", "old data");
  PublishManifest({Publish(u"", u"a.txt", "new a"), Publish(u"", u"data.dll", "new data")});
  const HANDLE held = HoldWithoutSharing(program / u"data.dll");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RecordedWaits waits;
  window.SetInUseRetry(waits.Maker({u"扫描程序"}));
  EXPECT_EQ(Run(), kExitFailed);
  ::CloseHandle(held);
  EXPECT_EQ(waits.Total(), InUseRetry::kBudget);
  ASSERT_EQ(view.failure_details.size(), 1u);
  EXPECT_THAT(view.failure_details[0], HasSubstr("文件正在被另一个程序使用: " + NativePath(program / u"data.dll") +
                                                     "(占用它的程序: 扫描程序)"));
  EXPECT_EQ(program.Read(u"a.txt"), "old a");
  EXPECT_EQ(program.Read(u"data.dll"), "old data");
  EXPECT_EQ(program.Read(u"updatesoftranddict/a.txt"), "new a");
}

// The running program was already moved into the backups folder when a file
// held open stops the install: it is renamed back to its own name, still
// running, and the new one waits in the staging folder. With the file let
// go, the next run completes and the running copy is moved aside.
TEST_F(UpdateRun, RunningProgramIsPutBackWhenTheInstallFailsAfterIt) {
  testing::RunningCopy running(Wide(program / u"app.exe"));
  ASSERT_TRUE(running.Started());
  const std::string old_app = program.Read(u"app.exe");
  program.Write(u"data.dll", "old data");
  PublishManifest({Publish(u"", u"app.exe", "new app"), Publish(u"", u"data.dll", "new data")});
  const HANDLE held = HoldWithoutSharing(program / u"data.dll");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RecordedWaits waits;
  window.SetInUseRetry(waits.Maker());
  EXPECT_EQ(Run(), kExitFailed);
  ::CloseHandle(held);
  ASSERT_EQ(view.failure_details.size(), 1u);
  EXPECT_THAT(view.failure_details[0], HasSubstr("文件正在被另一个程序使用: " + NativePath(program / u"data.dll")));
  EXPECT_EQ(program.Read(u"app.exe"), old_app);
  EXPECT_TRUE(running.Running());
  EXPECT_EQ(program.Read(u"data.dll"), "old data");
  EXPECT_EQ(program.Read(u"updatesoftranddict/app.exe"), "new app");
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict\\.journal"));
  EXPECT_EQ(MovedAside(program), 0);

  RecordingView next_view;
  MainWindow next{next_view, program.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
  next.Form_Load();
  for (int ticks = 0; !next.Ended() && ticks < 100; ++ticks) next_view.timer2 ? next.Timer2_Timer() : next.Timer1_Timer();
  EXPECT_EQ(next.ExitStatus(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), "new app");
  EXPECT_EQ(program.Read(u"data.dll"), "new data");
  EXPECT_EQ(Hits("up/app.exe"), 1) << "the staged copy was kept";
  EXPECT_TRUE(running.Running());
  EXPECT_EQ(MovedAside(program), 1);
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict"));
}

}  // namespace
}  // namespace update::run_test
