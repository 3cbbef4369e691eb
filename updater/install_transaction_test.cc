// The install as a transaction, driven through whole runs against a loopback
// server: failures and kills at every step, recovery at the next start, and
// writes that fail.
#include "updater/install_transaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"
#include "updater/update_run_fixture.h"

namespace update::run_test {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

using Version = std::map<std::string, std::string>;

// Everything in the program folder but the staging folder and update.txt:
// each file with its bytes, each folder as "name/". A backup or journal left
// beside the files, or a folder left empty, makes it differ from a version.
void CollectVersion(const std::u16string& top, const std::u16string& relative, Version& version) {
  for (const FolderItem& item : ListFolder(top + relative, Links::kDoNotFollow)) {
    if (relative.empty() && (item.name == kStagingFolderName || item.name == u"update.txt")) continue;
    const std::u16string place = relative + u"\\" + item.name;
    std::string name = ToUtf8(place.substr(1));
    for (char& c : name) c = c == '\\' ? '/' : c;
    if (item.is_folder) {
      version[name + "/"] = "";
      CollectVersion(top, place, version);
    } else {
      const auto bytes = ReadFileBytes(top + place);
      version[name] = std::string(bytes.begin(), bytes.end());
    }
  }
}

Version VersionIn(const TempFolder& program) {
  Version version;
  CollectVersion(program.Path(), u"", version);
  return version;
}

// The same without the probe file a run killed while probing the folder
// left: the next run's probe removes it (a completed run leaves none).
Version VersionWithoutProbeIn(const TempFolder& program) {
  Version version = VersionIn(program);
  std::erase_if(version, [](const auto& item) { return item.first.starts_with(".update-probe~"); });
  return version;
}

const Version kOld = {{"app.exe", "old app"}, {"data/", ""}, {"data/config.ini", "old config"}, {"keep.txt", "kept"}};
const Version kNew = {{"app.exe", "new app"},         {"data/", ""},
                      {"data/config.ini", "new config"}, {"data/img/", ""},
                      {"data/img/logo.png", "logo"},   {"keep.txt", "kept"},
                      {"lib/", ""},                    {"lib/plugins/", ""},
                      {"lib/plugins/p.dll", "plugin"}};

std::string Describe(const Version& version) {
  std::string text;
  for (const auto& [name, bytes] : version) text += name + "=" + bytes + "; ";
  return text;
}

class InstallTransactionRun : public UpdateRun {
 protected:
  void SetUp() override {
    UpdateRun::SetUp();
    for (const auto& [name, bytes] : kNew) {
      if (!IsChangedFile(name)) continue;
      const std::size_t slash = name.rfind('/');
      std::u16string folder = slash == std::string::npos ? u"" : u"\\" + FromUtf8(name.substr(0, slash));
      for (char16_t& c : folder) c = c == u'/' ? u'\\' : c;
      entries_.push_back(Publish(folder, FromUtf8(name.substr(slash + 1)), bytes));
    }
    PublishManifest(entries_);
  }

  // The old version with the new files staged, as a run that verified them
  // leaves the folder just before it installs.
  void PrepareOldVersionWithStagedFiles(const TempFolder& folder) {
    for (const auto& [name, bytes] : kOld) {
      if (name.back() != '/') folder.Write(FromUtf8(name), bytes);
    }
    for (const auto& [name, bytes] : kNew) {
      if (IsChangedFile(name)) folder.Write(u"updatesoftranddict/" + FromUtf8(name), bytes);
    }
    folder.Write(u"update.txt", server.Url("/up/upinfor.html") + "\r\n");
  }

  static bool IsChangedFile(const std::string& name) { return name.back() != '/' && name != "keep.txt"; }

  struct Outcome {
    int exit = -1;  // -1: aborted
    bool fault_reached = false;
    std::vector<FileStep> steps;
    std::vector<std::string> failure_details;
  };

  // One start of the program in `folder`, through every tick, with the test
  // hook's fault; the manifest served or not.
  Outcome RunOnce(const TempFolder& folder, std::optional<FileFault> fault, bool manifest_served = true) {
    std::string manifest;
    {
      std::lock_guard lock(mutex_);
      manifest = served["up/upinfor.html"];
      if (!manifest_served) served.erase("up/upinfor.html");
    }
    RecordingView recorder;
    MainWindow run(recorder, folder.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); });
    // One file step after another in one order: the fault's number names
    // the same step in every run.
    run.SetConnections(1);
    Outcome outcome;
    WatchFileSteps(fault);
    try {
      run.Form_Load();
      for (int ticks = 0; !run.Ended() && ticks < 100; ++ticks) {
        recorder.timer2 ? run.Timer2_Timer() : run.Timer1_Timer();
      }
      outcome.exit = run.ExitStatus();
    } catch (const FileStepAborted&) {
    }
    outcome.fault_reached = FileFaultReached();
    outcome.steps = WatchedFileSteps();
    StopWatchingFileSteps();
    {
      std::lock_guard lock(mutex_);
      served["up/upinfor.html"] = manifest;
    }
    outcome.failure_details = recorder.failure_details;
    return outcome;
  }

  static std::u16string Journal(const TempFolder& folder) { return folder / u"updatesoftranddict\\.journal"; }

  // The folder holds this whole version and nothing of an install under
  // way outside the staging folder; update.txt is gone only with the new one.
  void ExpectVersion(const TempFolder& folder, const Version& expected) {
    const Version version = VersionWithoutProbeIn(folder);
    EXPECT_EQ(version, expected) << Describe(version);
    if (version != kNew) {
      EXPECT_TRUE(PathExists(folder / u"update.txt"));
    }
  }

  // The start after a faulted run: recovery, then a manifest stage that
  // finds no manifest; then a run that completes the update.
  void ExpectRecoveredThenCompleted(const TempFolder& folder, const Version& expected) {
    const bool update_pending = PathExists(folder / u"update.txt");
    const Outcome recovery = RunOnce(folder, std::nullopt, false);
    EXPECT_EQ(recovery.exit, update_pending ? kExitFailed : kExitNothingToUpdate);
    ExpectVersion(folder, expected);
    EXPECT_FALSE(PathExists(Journal(folder)));
    if (PathExists(folder / u"updatesoftranddict\\.backup")) {
      Version backups;
      CollectVersion(folder / u"updatesoftranddict\\.backup", u"", backups);
      for (const auto& [name, bytes] : backups) EXPECT_EQ(name.back(), '/') << "a backup stayed: " << name;
    }
    if (!PathExists(folder / u"update.txt")) return;
    const Outcome completion = RunOnce(folder, std::nullopt);
    EXPECT_EQ(completion.exit, kExitCompleted);
    EXPECT_EQ(VersionIn(folder), kNew);
    EXPECT_FALSE(PathExists(folder / u"update.txt"));
    EXPECT_FALSE(PathExists(folder / u"updatesoftranddict"));
  }

  // How many new files the run had moved into place before its fault.
  static std::size_t MovesBeforeTheFault(const Outcome& outcome) {
    std::size_t moves = 0;
    for (std::size_t i = 0; i + 1 < outcome.steps.size(); ++i) moves += outcome.steps[i].kind == u"move";
    return moves;
  }
  // The fault came while the install was being marked done, or after: the
  // journal was being opened a second time.
  static bool FaultAtOrAfterTheCommit(const Outcome& outcome, const TempFolder& folder) {
    int journal_opened = 0;
    for (const FileStep& step : outcome.steps) journal_opened += step.kind == u"create" && step.path == Journal(folder);
    return journal_opened == 2;
  }

  static std::string StepText(const Outcome& outcome, const TempFolder& folder) {
    if (outcome.steps.empty()) return "no step";
    const FileStep& step = outcome.steps.back();
    return ToUtf8(step.kind) + " " + ToUtf8(step.path.substr(folder.Path().size()));
  }

  std::vector<UpdateEntry> entries_;
};

// The kill table. For a small update (replaced, new and nested files) every
// step of the run that changes the disk is once failed and once aborted (a
// kill there). A failure leaves the folder whole at once: old, unless it
// came once the install was committed. After a kill the next start makes it
// whole: new when every new file had been moved into place, else old. Then
// the folder holds that version and nothing else, update.txt stays with the
// old one, and the run after completes with the staged files it kept,
// fetching none. A kill is also made at every step of that recovery: the
// start after it comes to the same version.
TEST_F(InstallTransactionRun, KillTableEveryStepFailedOrKilledLeavesOneWholeVersion) {
  int cases = 0;
  for (const FileFaultAction action : {FileFaultAction::kFail, FileFaultAction::kAbort}) {
    const char* action_name = action == FileFaultAction::kFail ? "failed" : "killed";
    for (std::uint64_t step = 1;; ++step) {
      TempFolder folder;
      PrepareOldVersionWithStagedFiles(folder);
      const Outcome faulted = RunOnce(folder, FileFault{step, action});
      if (!faulted.fault_reached) {
        // Beyond the last step: the run completes untouched.
        EXPECT_EQ(faulted.exit, kExitCompleted);
        EXPECT_EQ(VersionIn(folder), kNew);
        EXPECT_GE(step, 10u);
        break;
      }
      ++cases;
      SCOPED_TRACE(std::string(action_name) + " at step " + std::to_string(step) + ": " + StepText(faulted, folder));
      Version expected = kOld;
      if (action == FileFaultAction::kFail) {
        // The failure question with its reason, or, where the step's
        // failure does not matter, completion.
        if (FaultAtOrAfterTheCommit(faulted, folder)) expected = kNew;
        ExpectVersion(folder, expected);
        if (expected == kOld) {
          EXPECT_EQ(faulted.exit, kExitFailed);
          EXPECT_FALSE(PathExists(Journal(folder)));
        }
        if (faulted.exit == kExitFailed) {
          ASSERT_FALSE(faulted.failure_details.empty());
          EXPECT_THAT(faulted.failure_details[0], ::testing::AnyOf(HasSubstr("磁盘空间不足"), HasSubstr("拒绝访问"),
                                                                   HasSubstr("设备 I/O 错误"),
                                                                   // a step of the folder's probe
                                                                   HasSubstr("需要管理员权限才能更新此文件夹")));
        }
      } else {
        EXPECT_EQ(faulted.exit, -1);
        if (MovesBeforeTheFault(faulted) == entries_.size()) expected = kNew;
        for (std::uint64_t recovery_step = 1;; ++recovery_step) {
          TempFolder copy;
          CopyFolder(folder.Path(), copy.Path(), false);
          const Outcome killed = RunOnce(copy, FileFault{recovery_step, FileFaultAction::kAbort}, false);
          if (!killed.fault_reached) break;
          ++cases;
          SCOPED_TRACE("recovery killed at step " + std::to_string(recovery_step) + ": " + StepText(killed, copy));
          ExpectRecoveredThenCompleted(copy, expected);
        }
      }
      ExpectRecoveredThenCompleted(folder, expected);
    }
  }
  for (const auto& [name, bytes] : kNew) {
    if (IsChangedFile(name)) {
      EXPECT_EQ(Hits("up/" + name), 0) << name;
    }
  }
  RecordProperty("cases", cases);
  std::cout << "[ kill table ] " << cases << " cases\n";
}

// A journal that leads outside the program folder is not acted on.
TEST_F(InstallTransactionRun, JournalLeadingOutsideIsNotActedOn) {
  TempFolder outside;
  outside.Write(u"victim.txt", "someone else's");
  PrepareOldVersionWithStagedFiles(program);
  const std::string relative = "\\..\\" + outside.Native().substr(outside.Native().rfind('/') + 1) + "\\victim.txt";
  program.Write(u"updatesoftranddict/.journal",
                "update install journal 1\nmark\t0123456789abcdef\nfile\t00000000\tnew\t" + relative + "\nready\n");
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(view.failure_details.size(), 1u);
  EXPECT_THAT(view.failure_details[0], HasSubstr("上次中断的安装无法恢复"));
  // What is kept where, and how the user ends the state.
  EXPECT_THAT(view.failure_details[0], HasSubstr(NativePath(program / u"updatesoftranddict\\.backup")));
  EXPECT_THAT(view.failure_details[0], HasSubstr("然后删除 " + NativePath(program / u"updatesoftranddict\\.journal")));
  EXPECT_EQ(outside.Read(u"victim.txt"), "someone else's");
  EXPECT_EQ(VersionIn(program), kOld);
}

// A failed install puts back only what it moved aside itself: backups an
// earlier install left without a journal (a file, or a folder where a file
// would be) are not "restored" over the user's files.
TEST(InstallTransaction, FailedInstallRestoresNoBackupItDidNotMake) {
  TempFolder program;
  program.Write(u"a.txt", "current a");
  program.Write(u"c.txt", "current c");
  program.Write(u"updatesoftranddict/a.txt", "new a");
  program.Write(u"updatesoftranddict/c.txt", "new c");
  program.Write(u"updatesoftranddict/.backup/a.txt", "stale a");
  program.Write(u"updatesoftranddict/.backup/c.txt/inside", "a folder where a file was");
  InstallTransaction install(program.Path(), program / u"updatesoftranddict");
  // The first file's staged copy is missing: Apply fails before a and c move.
  install.Begin({{u"\\b.txt", u"00000000"}, {u"\\a.txt", u"00000000"}, {u"\\c.txt", u"00000000"}});
  EXPECT_THROW(install.Apply(), Error);
  install.RollBack();
  EXPECT_EQ(program.Read(u"a.txt"), "current a");
  EXPECT_EQ(program.Read(u"c.txt"), "current c");
  EXPECT_EQ(program.Read(u"updatesoftranddict/a.txt"), "new a");
  EXPECT_FALSE(PathExists(program / u"b.txt"));
}

// A download that cannot be written (a full disk) ends with the failure
// question saying so; the fragment goes, what was whole stays, and the next
// run fetches only what is missing.
TEST_F(UpdateRun, DownloadThatCannotBeWrittenSaysWhyAndKeepsWhatWasWhole) {
  program.Write(u"app.exe", "old app");
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  PublishManifest({Publish(u"", u"small.txt", "small"), Publish(u"", u"app.exe", big)});
  const std::u16string fragment = program / u"updatesoftranddict\\.partial\\app.exe";

  // Where the first piece of the big download is written, in a run like it.
  std::uint64_t first_write = 0;
  {
    TempFolder twin;
    twin.Write(u"app.exe", "old app");
    twin.Write(u"update.txt", server.Url("/up/upinfor.html"));
    RecordingView twin_view;
    MainWindow twin_run(twin_view, twin.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); });
    twin_run.SetConnections(1);  // the file steps in one order, as in the run below
    WatchFileSteps();
    twin_run.Form_Load();
    for (int ticks = 0; !twin_run.Ended() && ticks < 100; ++ticks) {
      twin_view.timer2 ? twin_run.Timer2_Timer() : twin_run.Timer1_Timer();
    }
    const std::vector<FileStep> steps = WatchedFileSteps();
    StopWatchingFileSteps();
    for (std::size_t i = 0; i < steps.size() && first_write == 0; ++i) {
      if (steps[i].kind == u"write" && steps[i].path.ends_with(u".partial\\app.exe")) first_write = i + 1;
    }
  }
  ASSERT_NE(first_write, 0u);

  window.SetConnections(1);
  WatchFileSteps(FileFault{first_write, FileFaultAction::kFail});
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_TRUE(FileFaultReached());
  StopWatchingFileSteps();
  ASSERT_EQ(view.failure_details.size(), 1u);
  EXPECT_THAT(view.failure_details[0], HasSubstr("请求失败: 磁盘空间不足: " + NativePath(fragment)));
  EXPECT_FALSE(PathExists(fragment));
  EXPECT_EQ(program.Read(u"updatesoftranddict/small.txt"), "small");
  EXPECT_EQ(program.Read(u"app.exe"), "old app");
  EXPECT_FALSE(PathExists(program / u"small.txt"));
  EXPECT_TRUE(PathExists(program / u"update.txt"));

  RecordingView next_view;
  MainWindow next{next_view, program.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
  next.Form_Load();
  for (int ticks = 0; !next.Ended() && ticks < 100; ++ticks) next_view.timer2 ? next.Timer2_Timer() : next.Timer1_Timer();
  EXPECT_EQ(next.ExitStatus(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), big);
  EXPECT_EQ(program.Read(u"small.txt"), "small");
  EXPECT_EQ(Hits("up/small.txt"), 2) << "once in the twin run, once here: the staged copy was kept";
}

}  // namespace
}  // namespace update::run_test
