// The update run driven tick by tick against a real loopback server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "common/checksum.h"
#include "platform/files/file_system.h"
#include "platform/patch/zstd_patch.h"
#include "platform/text/utf.h"
#include "signing/file_sha256.h"
#include "testing/temp_folder.h"
#include "updater/run_texts.h"
#include "updater/update_run_fixture.h"

namespace update::run_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempFolder;

TEST_F(UpdateRun, InstallsEveryFileAndCleansUp) {
  program.Write(u"app.exe", "old app");
  program.Write(u"keep.txt", "untouched");
  PublishManifest({Publish(u"", u"app.exe", "new app"), Publish(u"\\data\\img", u"a b.png", "picture")},
                  u"欢迎使用新版本");
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), "new app");
  EXPECT_EQ(program.Read(u"data/img/a b.png"), "picture");
  EXPECT_EQ(program.Read(u"keep.txt"), "untouched");
  EXPECT_FALSE(PathExists(window.StagingFolder()));
  EXPECT_FALSE(PathExists(program / u"update.txt"));
  EXPECT_THAT(view.events, ElementsAre("caption:获取数据中..........", "caption:自动更新", "progress:进度:1/2",
                                       "file:1/2", "progress:进度:1/2", "file:1/2", "progress:进度:2/2", "file:2/2",
                                       "message:更新完毕,请再次运行一次程序", "message:欢迎使用新版本", "end:0"));
  EXPECT_EQ(view.labels[MainLabel::lbtitle], "更新为1.2版本");
}

TEST_F(UpdateRun, EverythingCurrentFetchesNothingAndStillInstalls) {
  program.Write(u"app.exe", "same");
  PublishManifest({Publish(u"", u"app.exe", "same")});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(Hits("up/app.exe"), 0);
  EXPECT_EQ(Hits("up/upinfor.html"), 1);
  EXPECT_FALSE(PathExists(program / u"update.txt"));
  EXPECT_THAT(Messages(), ElementsAre("message:更新完毕,请再次运行一次程序", "end:0"));
}

TEST_F(UpdateRun, WrongChecksumAskedNoOpensThePatchAddress) {
  UpdateEntry entry = Publish(u"", u"app.exe", "served bytes");
  entry.crc32 = u"00000000";
  PublishManifest({entry});
  view.answer_yes = false;
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_THAT(Messages(), ElementsAre("question:未更新缓存" + kQuestionTail, "open:http://example.com/patch.zip",
                                      "end:1"));
  EXPECT_TRUE(PathExists(program / u"update.txt"));
  // A body that fails its checksum is not kept where a later install would take it.
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict\\app.exe"));
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict\\.partial\\app.exe"));
}

TEST_F(UpdateRun, WrongChecksumAnsweredYesJustEnds) {
  UpdateEntry entry = Publish(u"", u"app.exe", "served bytes");
  entry.crc32 = u"cbf43926";  // lower case never equals a checksum
  PublishManifest({entry});
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_THAT(Messages(), ElementsAre("question:未更新缓存" + kQuestionTail, "end:1"));
}

TEST_F(UpdateRun, StagedCopiesAreUsedAndStrayStagedFilesInstalled) {
  PublishManifest({Publish(u"\\lib", u"a.dll", "library")});
  program.Write(u"updatesoftranddict/lib/a.dll", "library");
  program.Write(u"updatesoftranddict/stray.txt", "left by an earlier run");
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(Hits("up/lib/a.dll"), 0);
  EXPECT_EQ(program.Read(u"lib/a.dll"), "library");
  EXPECT_EQ(program.Read(u"stray.txt"), "left by an earlier run");
}

TEST_F(UpdateRun, DownloadIsSavedUnderDownnameThenRenamed) {
  UpdateEntry entry = Publish(u"", u"app.exe", "new app");
  entry.downname = u"app.exe.download";
  PublishManifest({entry});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), "new app");
  EXPECT_FALSE(PathExists(program / u"app.exe.download"));
}

TEST_F(UpdateRun, RenameOntoAStagedNameFails) {
  UpdateEntry entry = Publish(u"", u"app.exe", "new app");
  entry.downname = u"app.exe.download";
  PublishManifest({entry});
  program.Write(u"updatesoftranddict/app.exe", "stale");
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail + "文件已存在"));
}

// The query is `start` and an id of one to four digits. (GoogleTest's
// regular expressions on Windows know no {m,n}.)
bool IdFollows(const std::string& query, const std::string& start) {
  if (query.rfind(start, 0) != 0) return false;
  const std::string id = query.substr(start.size());
  return !id.empty() && id.size() <= 4 && id.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(UpdateRun, AddressWithQueryGetsItsIdAfterAnAmpersand) {
  window.SetConnections(1);  // the requests in the manifest's order
  served["up/get"] = "payload";
  UpdateEntry entry = MakeEntry(FromUtf8(server.Url("/up")), u"", u"x.bin", CrcOf("payload"));
  entry.url = FromUtf8(server.Url("/up/get?file=x"));
  PublishManifest({entry, Publish(u"", u"y.bin", "y")});
  EXPECT_EQ(Run(), kExitCompleted);
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_TRUE(IdFollows(queries[1], "up/get?file=x&id=")) << queries[1];
  EXPECT_TRUE(IdFollows(queries[2], "up/y.bin?id=")) << queries[2];
}

TEST_F(UpdateRun, EntryLeadingOutsideIsRefusedBeforeAnythingIsWritten) {
  UpdateEntry entry = Publish(u"", u"evil.txt", "evil");
  entry.path = u"\\..\\..\\escaped";
  PublishManifest({Publish(u"", u"fine.txt", "fine"), entry});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr("path=\\..\\..\\escaped name=evil.txt"));
  EXPECT_EQ(Hits("up/evil.txt"), 0);
  EXPECT_FALSE(PathExists(program / u"..\\..\\escaped"));
  EXPECT_FALSE(PathExists(program / u"..\\escaped"));
  EXPECT_FALSE(PathExists(program / u"fine.txt"));  // nothing was installed
}

// The run owns the staging folder: a folder where a staged file belongs
// (left by anything) is cleared away rather than failing every run.
TEST_F(UpdateRun, FolderWhereAStagedFileBelongsIsClearedAway) {
  program.Write(u"updatesoftranddict/a.txt/stray", "in the way");
  program.Write(u"updatesoftranddict/.partial/b.txt/stray", "in the way");
  PublishManifest({Publish(u"", u"a.txt", "a"), Publish(u"", u"b.txt", "b")});
  EXPECT_EQ(Run(), kExitCompleted) << ::testing::PrintToString(view.failure_details);
  EXPECT_EQ(program.Read(u"a.txt"), "a");
  EXPECT_EQ(program.Read(u"b.txt"), "b");
}

// A "." part names the folder it is in: with it a page could reach the
// install's journal or backups. Such an entry is refused where it stands,
// however many connections fetch, and nothing of the page is installed.
TEST_F(UpdateRun, CurrentFolderPartIsRefusedAtItsEntry) {
  for (const int connections : {1, 6}) {
    SCOPED_TRACE(connections);
    TempFolder folder;
    folder.Write(u"update.txt", server.Url("/up/upinfor.html"));
    const UpdateEntry plain = Publish(u"", u"y.bin", "y");
    UpdateEntry dotted = plain;
    dotted.path = u"\\.";
    UpdateEntry journal = Publish(u"", u"j.bin", "not a journal");
    journal.path = u"\\.";
    journal.name = journal.downname = u".journal";
    PublishManifest({plain, dotted, journal});
    RecordingView own_view;
    MainWindow own{own_view, folder.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
    own.SetConnections(connections);
    EXPECT_EQ(RunToEnd(own, own_view), kExitFailed);
    EXPECT_THAT(own_view.events, ::testing::Contains("file:2/3"));
    EXPECT_THAT(own_view.events, ::testing::Not(::testing::Contains("file:3/3")));
    EXPECT_THAT(own_view.failure_details, ElementsAre(HasSubstr("path=\\.")));
    EXPECT_FALSE(PathExists(folder / u"y.bin"));
    EXPECT_FALSE(PathExists(folder / u"updatesoftranddict\\.journal"));
  }
}

TEST_F(UpdateRun, NoTickRunsWhileAQuestionIsOpen) {
  window.SetConnections(1);  // no fetch of b.bin but a tick's
  UpdateEntry entry = Publish(u"", u"app.exe", "bytes");
  entry.crc32 = u"00000000";
  PublishManifest({entry, Publish(u"", u"b.bin", "b")});
  std::size_t events_at_question = 0;
  view.during_question = [&] {
    events_at_question = view.events.size();
    window.Timer2_Timer();
    window.Timer1_Timer();
  };
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(view.events.size(), events_at_question + 1);  // only the end followed
  EXPECT_EQ(Hits("up/b.bin"), 0);
}

// A response that is no manifest ends the run with the reason after
// "更新异常:"; update.txt stays for the next run.
TEST_F(UpdateRun, ResponseThatIsNoManifestIsAnUpdateErrorWithItsReason) {
  struct Case {
    const char* name;
    std::optional<std::string> page;  // nothing: the page is not served (404)
    std::string address;              // empty: the page's own address
    std::string reason;
  };
  const std::string not_a_manifest = ToUtf8(kNotAManifest);
  for (const Case& c : {
           Case{"SpacesOnly", "     ", "", "服务器返回空数据"},
           Case{"NotFound", std::nullopt, "", "服务器返回了 HTTP 状态 404"},
           Case{"RefusedConnection", std::nullopt, "http://127.0.0.1:1/up/upinfor.html", "无法与服务器建立连接"},
           Case{"PortalPage", "<html><head><title>Welcome</title></head><body>log in</body></html>", "",
                not_a_manifest},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    RecordingView recorder;
    MainWindow run(recorder, folder.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); });
    if (c.page) {
      served["up/upinfor.html"] = *c.page;
    } else {
      served.erase("up/upinfor.html");
    }
    folder.Write(u"update.txt", c.address.empty() ? server.Url("/up/upinfor.html") : c.address);
    run.Form_Load();
    run.Timer1_Timer();
    EXPECT_TRUE(run.Ended());
    EXPECT_EQ(run.ExitStatus(), kExitFailed);
    EXPECT_EQ(recorder.events.back(), "end:1");
    EXPECT_THAT(recorder.events, ::testing::Contains("message:更新异常:" + c.reason));
    EXPECT_EQ(recorder.failure_details, std::vector<std::string>{c.reason});
    EXPECT_TRUE(PathExists(folder.Path() + u"\\update.txt"));
    EXPECT_FALSE(PathExists(run.StagingFolder()));
  }
}

TEST_F(UpdateRun, EmptyListIsAValidManifest) {
  served["up/upinfor.html"] = "<title>t</title><filecount>0</filecount><list>\r\n</list>";
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_THAT(Messages(), ElementsAre("message:更新完毕,请再次运行一次程序", "end:0"));
}

// A failed request or a body that differs leaves neither a staged file nor
// its temporary file; only a verified body is staged and installed.
TEST_F(UpdateRun, OnlyAVerifiedDownloadBecomesTheStagedFile) {
  struct Case {
    const char* name;
    bool served;
    bool refused;
    std::string crc_of;
    int exit;
    std::string detail_tail;  // after the checksums; the failure's reason
  };
  // A refused connection leaves an empty body: the checksum of an empty
  // file must not make it a download.
  for (const Case& c : {Case{"NotFound", false, false, "wanted", kExitFailed, ";服务器返回了 HTTP 状态 404"},
                        Case{"Refused", false, true, "", kExitFailed, ";请求失败: 无法与服务器建立连接"},
                        Case{"OtherBytes", true, false, "wanted", kExitFailed, ""},
                        Case{"Verified", true, false, "served", kExitCompleted, ""}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write(u"update.txt", server.Url("/up/upinfor.html"));
    served.erase("up/lib/a.bin");
    UpdateEntry entry = Publish(u"\\lib", u"a.bin", "served");
    if (!c.served) served.erase("up/lib/a.bin");
    entry.downname = u"a.bin.download";
    entry.crc32 = CrcOf(c.crc_of);
    if (c.refused) entry.url = u"http://127.0.0.1:1/a.bin";
    PublishManifest({entry});
    RecordingView own_view;
    MainWindow own{own_view, folder.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
    own.Form_Load();
    for (int ticks = 0; !own.Ended() && ticks < 100; ++ticks) {
      own_view.timer2 ? own.Timer2_Timer() : own.Timer1_Timer();
    }
    EXPECT_EQ(own.ExitStatus(), c.exit);
    for (const char16_t* left : {u"updatesoftranddict\\lib\\a.bin", u"updatesoftranddict\\lib\\a.bin.download",
                                 u"updatesoftranddict\\.partial\\lib\\a.bin.download", u"lib\\a.bin.download"}) {
      EXPECT_FALSE(PathExists(folder / left)) << ToUtf8(left);
    }
    EXPECT_EQ(PathExists(folder / u"lib\\a.bin"), c.exit == kExitCompleted);
    if (c.exit == kExitFailed) {
      // Which file, what was expected, what came, and why.
      const std::string actual = ToUtf8(CrcOf(c.refused ? "" : c.served ? "served" : "not found"));
      EXPECT_EQ(own_view.failure_details,
                std::vector<std::string>{"lib\\a.bin: 应为 CRC-32 " + ToUtf8(entry.crc32) + ",实际为 " + actual +
                                         c.detail_tail});
    }
  }
}

// What a killed run left in the downloads folder is never installed, and a
// completed run removes it.
TEST_F(UpdateRun, FragmentOfAKilledDownloadIsNeverInstalled) {
  program.Write(u"updatesoftranddict/.partial/big.bin", "the first half of big.b");
  program.Write(u"updatesoftranddict/.partial/lib/c.dll", "cut");
  PublishManifest({Publish(u"\\lib", u"a.dll", "library")});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"lib/a.dll"), "library");
  EXPECT_FALSE(PathExists(program / u"big.bin"));
  EXPECT_FALSE(PathExists(program / u"lib\\c.dll"));
  EXPECT_FALSE(PathExists(program / u".partial"));
  EXPECT_FALSE(PathExists(window.StagingFolder()));
}

TEST_F(UpdateRun, FragmentOfTheSameFileIsReplacedByTheWholeDownload) {
  program.Write(u"updatesoftranddict/.partial/big.bin", "the first half");
  PublishManifest({Publish(u"", u"big.bin", "the first half and the second half")});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"big.bin"), "the first half and the second half");
  // Without the validator the server gave for it, it cannot be continued.
  EXPECT_THAT(ranges, ::testing::Each(""));
}

// With the validator, what a cut or killed run left is continued: only the
// rest is asked for. A file left whole (killed before it was checked) is
// taken as it is when the server has nothing after it.
TEST_F(UpdateRun, FragmentWithItsValidatorIsContinued) {
  const std::string whole = "the first half and the second half";
  for (const std::string& left : {std::string("the first half"), whole}) {
    SCOPED_TRACE(left);
    TempFolder folder;
    folder.Write(u"update.txt", server.Url("/up/upinfor.html"));
    folder.Write(u"updatesoftranddict/.partial/big.bin", left);
    folder.Write(u"updatesoftranddict/.resume/big.bin", "\"v1\"");
    PublishManifest({Publish(u"", u"big.bin", whole)});
    ranges.clear();
    RecordingView own_view;
    MainWindow own{own_view, folder.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
    own.Form_Load();
    for (int ticks = 0; !own.Ended() && ticks < 100; ++ticks) own_view.timer2 ? own.Timer2_Timer() : own.Timer1_Timer();
    EXPECT_EQ(own.ExitStatus(), kExitCompleted);
    EXPECT_EQ(folder.Read(u"big.bin"), whole);
    EXPECT_FALSE(PathExists(folder / u"updatesoftranddict"));
    EXPECT_THAT(ranges, ElementsAre("", "bytes=" + std::to_string(left.size()) + "-"));
  }
}

// What the bar showed of a run's downloads: the most bytes, and whether it
// ever went back.
struct BarWatch {
  explicit BarWatch(RecordingView& view) {
    view.during_download = [this](std::uint64_t received) {
      went_back = went_back || received < most;
      most = std::max(most, received);
    };
  }
  BarWatch(const BarWatch&) = delete;
  BarWatch& operator=(const BarWatch&) = delete;
  std::uint64_t most = 0;
  bool went_back = false;
};

// A transfer cut mid-body is continued in the same run from where it ended;
// the bar goes on from there instead of starting again.
TEST_F(UpdateRun, DownloadCutMidBodyIsContinuedInTheSameRun) {
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  PublishManifest({Publish(u"", u"app.exe", big)});
  cut_once.insert("up/app.exe");
  BarWatch bar(view);
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), big);
  EXPECT_EQ(Hits("up/app.exe"), 2);
  EXPECT_THAT(ranges, ElementsAre("", "", "bytes=" + std::to_string(big.size() / 2) + "-"));
  EXPECT_FALSE(bar.went_back);
  EXPECT_EQ(bar.most, big.size());
}

// A patch is downloaded as a file is: cut mid-body, it is continued in the
// same run, the bar counting the patch's bytes; the result is installed and
// the whole file never asked for.
TEST_F(UpdateRun, PatchCutMidBodyIsContinuedAndApplied) {
  std::string old_file(64 << 10, '\0');
  for (std::size_t i = 0; i < old_file.size(); ++i) old_file[i] = static_cast<char>((i * 2654435761u) >> 11);
  // Bytes the old file cannot give: the patch is big enough to be continued.
  std::string new_file = old_file;
  std::mt19937 random(7);
  for (std::size_t i = 0; i < (std::size_t{640} << 10); ++i) new_file += static_cast<char>(random());
  TempFolder work;
  const std::u16string old_path = work.Write(u"old", old_file);
  const std::u16string new_path = work.Write(u"new", new_file);
  ASSERT_EQ(MakePatch(old_path, new_path, work / u"patch"), std::nullopt);
  const std::string patch = work.Read(u"patch");
  ASSERT_GT(patch.size(), std::size_t{300} << 10);

  program.Write(u"app.bin", old_file);
  UpdateEntry entry = Publish(u"", u"app.bin", new_file);
  entry.sha256 = FileSHA256(new_path);
  served["up/app.bin.patch"] = patch;
  entry.patches = {{FileSHA256(old_path), FromUtf8(std::to_string(patch.size())), FileSHA256(work / u"patch"),
                    FromUtf8(server.Url("/up/app.bin.patch"))}};
  PublishManifest({entry});
  cut_once.insert("up/app.bin.patch");
  BarWatch bar(view);
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_TRUE(program.Read(u"app.bin") == new_file);
  EXPECT_EQ(Hits("up/app.bin"), 0);
  EXPECT_EQ(Hits("up/app.bin.patch"), 2);
  EXPECT_THAT(ranges, ElementsAre("", "", "bytes=" + std::to_string(patch.size() / 2) + "-"));
  EXPECT_FALSE(bar.went_back);
  EXPECT_EQ(bar.most, patch.size());
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict"));
}

// When the whole file fails after its patch did, the failure's detail says
// both.
TEST_F(UpdateRun, WholeFileFailingAfterItsPatchNamesBothFailures) {
  program.Write(u"app.bin", "version 1");
  UpdateEntry entry = Publish(u"", u"app.bin", "served bytes");
  entry.crc32 = u"00000000";
  TempFolder work;
  entry.patches = {{FileSHA256(work.Write(u"old", "version 1")), u"10", std::u16string(64, u'a'),
                    FromUtf8(server.Url("/up/missing.patch"))}};
  PublishManifest({entry});
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(Hits("up/missing.patch"), 1);
  ASSERT_EQ(view.failure_details.size(), 1u);
  EXPECT_THAT(view.failure_details[0], HasSubstr("app.bin: 应为 CRC-32 00000000"));
  EXPECT_THAT(view.failure_details[0],
              HasSubstr("app.bin: 补丁无法使用(下载补丁时服务器返回了 HTTP 状态 404),已改为下载整个文件"));
  EXPECT_EQ(program.Read(u"app.bin"), "version 1");
}

// An error answer to the request that would continue a cut transfer
// leaves what arrived be: the next run goes on from where it ends.
TEST_F(UpdateRun, ErrorAnswerToAContinuationKeepsThePartForTheNextRun) {
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
  const std::size_t half = big.size() / 2;
  // Cut at half; the continuation is answered 503 until `busy` is off.
  std::atomic<bool> busy{true};
  std::vector<std::string> asked;
  testing::RawServer origin([&](testing::RawServer::Socket socket) {
    const std::string head = testing::RawServer::ReadRequestHead(socket);
    const bool continuation = head.find("Range: bytes=" + std::to_string(half) + "-") != std::string::npos;
    asked.push_back(continuation ? "continuation" : "whole");
    if (!continuation) {
      testing::RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: " +
                                               std::to_string(big.size()) + "\r\n\r\n" + big.substr(0, half));
    } else if (busy) {
      testing::RawServer::WriteAll(socket, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy");
    } else {
      testing::RawServer::WriteAll(socket, "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes " +
                                               std::to_string(half) + "-" + std::to_string(big.size() - 1) + "/" +
                                               std::to_string(big.size()) + "\r\nContent-Length: " +
                                               std::to_string(big.size() - half) + "\r\n\r\n" + big.substr(half));
    }
  });
  UpdateEntry entry = MakeEntry(FromUtf8(origin.Url("")), u"", u"app.exe", CrcOf(big));
  PublishManifest({entry});
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_THAT(view.failure_details, ElementsAre(HasSubstr("服务器返回了 HTTP 状态 503")));
  EXPECT_EQ(program.Read(u"updatesoftranddict/.partial/app.exe"), big.substr(0, half));
  EXPECT_THAT(asked, ElementsAre("whole", "continuation"));

  busy = false;
  RecordingView next_view;
  MainWindow next{next_view, program.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
  EXPECT_EQ(RunToEnd(next, next_view), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), big);
  EXPECT_THAT(asked, ElementsAre("whole", "continuation", "continuation"));
}

// A transfer that brought bytes and then stalled until the time-out is
// continued in the same run, from where it stopped.
TEST_F(UpdateRun, DownloadStalledMidBodyIsContinuedInTheSameRun) {
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2246822519u) >> 11);
  PublishManifest({Publish(u"", u"app.exe", big)});
  stalled_once.insert("up/app.exe");
  RecordingView own_view;
  MainWindow own{own_view, program.Path(), [] {
                   auto agent = std::make_unique<httprequestagent>([](std::int32_t) {});
                   agent->setTimeouts(0, 1000, 1000, 1000);  // a second without a byte is a stall
                   return agent;
                 }};
  EXPECT_EQ(RunToEnd(own, own_view), kExitCompleted) << ::testing::PrintToString(own_view.failure_details);
  EXPECT_EQ(program.Read(u"app.exe"), big);
  EXPECT_EQ(Hits("up/app.exe"), 2);
  EXPECT_THAT(ranges, ElementsAre("", "", "bytes=" + std::to_string(big.size() / 2) + "-"));
}

// When a later entry of the page finds the installed copy current, what an
// earlier entry staged at the same place is not installed over it.
TEST_F(UpdateRun, CurrentEntryAfterAnEarlierOneAtTheSamePlaceKeepsTheInstalledFile) {
  program.Write(u"a.txt", "second");
  const UpdateEntry first = Publish(u"", u"a.txt", "first");
  UpdateEntry second = first;
  second.crc32 = CrcOf("second");
  PublishManifest({first, second});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(Hits("up/a.txt"), 1);  // the first entry did stage its file
  EXPECT_EQ(program.Read(u"a.txt"), "second");
  EXPECT_FALSE(PathExists(window.StagingFolder()));
}

// A failure while files ahead of it are still arriving ends those
// downloads at once: nothing waits for them or asks for them again, and
// what arrived stays with its validator for the next run to continue.
TEST_F(UpdateRun, FailureEndsTheDownloadsAheadAtOnceAndKeepsWhatCanBeContinued) {
  window.SetConnections(3);
  const std::string big(512 * 1024, 'b');
  const std::string huge(768 * 1024, 'c');
  UpdateEntry broken = Publish(u"", u"a.bin", "served");
  broken.crc32 = CrcOf("something else");
  PublishManifest({broken, Publish(u"", u"b.bin", big), Publish(u"", u"c.bin", huge)});
  stalled = {"up/b.bin", "up/c.bin"};
  etagged = {"up/b.bin", "up/c.bin"};
  const std::u16string validator_b = program / u"updatesoftranddict\\.resume\\b.bin";
  const std::u16string validator_c = program / u"updatesoftranddict\\.resume\\c.bin";
  // The failing file is answered once both others have begun to arrive
  // (their validators are kept before their first byte).
  before_serving = [&](const std::string& path) {
    if (path != "up/a.bin") return;
    for (int polls = 0; !(PathExists(validator_b) && PathExists(validator_c)); ++polls) {
      ASSERT_LT(polls, 12000) << "the downloads ahead never began";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(Hits("up/b.bin"), 1);
  EXPECT_EQ(Hits("up/c.bin"), 1);
  for (const auto& [name, bytes] : {std::pair{u"b.bin", &big}, std::pair{u"c.bin", &huge}}) {
    SCOPED_TRACE(ToUtf8(name));
    const std::string part = program.Read(u"updatesoftranddict/.partial/" + std::u16string(name));
    EXPECT_LE(part.size(), bytes->size() / 2);
    EXPECT_EQ(part, bytes->substr(0, part.size()));
    EXPECT_EQ(program.Read(u"updatesoftranddict/.resume/" + std::u16string(name)), "\"v1\"");
    EXPECT_FALSE(PathExists(program / name));
  }
  EXPECT_TRUE(PathExists(program / u"update.txt"));

  // The next run, the server mended, brings both whole.
  stalled.clear();
  before_serving = nullptr;
  served["up/a.bin"] = "something else";
  RecordingView next_view;
  MainWindow next{next_view, program.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
  EXPECT_EQ(RunToEnd(next, next_view), kExitCompleted);
  EXPECT_EQ(program.Read(u"b.bin"), big);
  EXPECT_EQ(program.Read(u"c.bin"), huge);
}

// The user stops the run (a window's close request) while a download
// stalls half way: the request ends at once, the half is not kept where an
// install could take it, nothing is installed, update.txt stays, and the
// next run completes.
TEST_F(UpdateRun, StoppedDuringADownloadEndsAtOnceWithNothingStaged) {
  window.SetConnections(1);  // nothing is fetched ahead of the stalled download
  program.Write(u"app.exe", "old app");
  const std::string big(256 * 1024, 'n');
  PublishManifest({Publish(u"", u"app.exe", big), Publish(u"", u"b.dll", "b")});
  stalled.insert("up/app.exe");
  std::thread stopper;
  view.during_download = [&](std::uint64_t received) {
    if (received > 0 && !stopper.joinable()) stopper = std::thread([&] { window.RequestStop(); });
  };
  EXPECT_EQ(Run(), kExitFailed);
  stopper.join();
  EXPECT_THAT(Messages(), ElementsAre("end:1"));
  EXPECT_EQ(program.Read(u"app.exe"), "old app");
  EXPECT_FALSE(PathExists(program / u"b.dll"));
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict\\app.exe"));
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict\\.partial\\app.exe"));
  EXPECT_TRUE(PathExists(program / u"update.txt"));
  EXPECT_EQ(Hits("up/b.dll"), 0);

  stalled.clear();
  RecordingView next_view;
  MainWindow next{next_view, program.Path(), [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
  next.Form_Load();
  for (int ticks = 0; !next.Ended() && ticks < 100; ++ticks) next_view.timer2 ? next.Timer2_Timer() : next.Timer1_Timer();
  EXPECT_EQ(next.ExitStatus(), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), big);
}

}  // namespace
}  // namespace update::run_test
