// The update run driven tick by tick against a real loopback server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/checksum.h"
#include "platform/file_system.h"
#include "platform/text_stream.h"
#include "platform/utf.h"
#include "testing/loopback_http.h"
#include "testing/temp_folder.h"
#include "updater/main_window.h"
#include "updater/manifest.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackHttpServer;
using testing::TempFolder;

// Records what the logic told the screen and keeps the timers' switches.
class RecordingView : public MainView {
 public:
  void SetCaption(const std::u16string& caption) override { Log("caption:" + ToUtf8(caption)); }
  void SetLabel(MainLabel label, const std::u16string& text) override {
    if (label == MainLabel::lbprogress) Log("progress:" + ToUtf8(text));
  }
  void SetTimer(MainTimer timer, bool enabled) override {
    (timer == MainTimer::Timer1 ? timer1 : timer2) = enabled;
  }
  void ShowCentred() override {}
  void ShowMessage(const std::u16string& text) override { Log("message:" + ToUtf8(text)); }
  bool AskYesNo(const std::u16string& text) override {
    Log("question:" + ToUtf8(text));
    if (during_question) during_question();
    return answer_yes;
  }
  void ShowFailure(const std::u16string& text, const std::u16string& detail) override {
    failure_details.push_back(ToUtf8(detail));
    ShowMessage(text);
  }
  bool AskAfterFailure(const std::u16string& text, const std::u16string& detail) override {
    failure_details.push_back(ToUtf8(detail));
    return AskYesNo(text);
  }
  void OpenWithShell(const std::u16string& target) override { Log("open:" + ToUtf8(target)); }
  void EndProgram(int exit_status) override { Log("end:" + std::to_string(exit_status)); }

  std::vector<std::string> events;
  std::vector<std::string> failure_details;
  bool timer1 = false;
  bool timer2 = false;
  bool answer_yes = true;
  std::function<void()> during_question;

 private:
  void Log(std::string event) { events.push_back(std::move(event)); }
};

std::u16string CrcOf(const std::string& bytes) {
  TempFolder dir;
  return FileCRC32(dir.Write(u"f", bytes), 1024);
}

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string path = req.matches[1];
      ++hits[path];
      queries.push_back(path + "?" + QueryOf(req));
      const auto it = served.find(path);
      if (it == served.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
      } else {
        res.set_content(it->second, "application/octet-stream");
      }
    });
    program.Write(u"update.txt", server.Url("/up/upinfor.html") + "\r\n");
  }

  static std::string QueryOf(const httplib::Request& req) {
    std::string query;
    for (const auto& [key, value] : req.params) query += (query.empty() ? "" : "&") + key + "=" + value;
    return query;
  }

  // Publishes a file for download and returns its entry.
  UpdateEntry Publish(const std::u16string& folder, const std::u16string& name, const std::string& bytes) {
    const std::string relative = ToUtf8(folder.empty() ? name : folder.substr(1) + u"/" + name);
    std::string url_path = relative;
    for (char& c : url_path) {
      if (c == '\\') c = '/';
    }
    served["up/" + url_path] = bytes;
    return MakeEntry(FromUtf8(server.Url("/up")), folder, name, CrcOf(bytes));
  }

  void PublishManifest(const std::vector<UpdateEntry>& entries, const std::u16string& msg = u"") {
    ManifestSource source;
    source.version = u"1";
    source.title = u"更新为1.2版本";
    source.infor = u"说明";
    source.msg = msg;
    source.patchurl = u"http://example.com/patch.zip";
    source.auto_ = u"yes";
    source.entries = entries;
    const auto page = EncodeText(WriteManifestPage(source), u"GBK");
    served["up/upinfor.html"] = std::string(page.begin(), page.end());
  }

  // Load, then every tick back to back, as the windowless faces run it.
  int Run() {
    window.Form_Load();
    for (int ticks = 0; !window.Ended() && ticks < 1000; ++ticks) {
      if (view.timer2) {
        window.Timer2_Timer();
      } else if (view.timer1) {
        window.Timer1_Timer();
      } else {
        break;
      }
    }
    return window.ExitStatus();
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const auto& e : view.events) {
      if (e.rfind("message:", 0) == 0 || e.rfind("question:", 0) == 0 || e.rfind("open:", 0) == 0 ||
          e.rfind("end:", 0) == 0) {
        messages.push_back(e);
      }
    }
    return messages;
  }

  int Hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits[path];
  }

  std::mutex mutex_;
  std::map<std::string, std::string> served;
  std::map<std::string, int> hits;
  std::vector<std::string> queries;
  LoopbackHttpServer server;  // before the window: its agent's connection closes first
  TempFolder program;
  RecordingView view;
  MainWindow window{view, program.Path(),
                    [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
};

const std::string kQuestionTail = ",重新运行update.exe,请选'是';手动下载更新包,请选'否';";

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
                                       "progress:进度:1/2", "progress:进度:2/2",
                                       "message:更新完毕,请再次运行一次程序", "message:欢迎使用新版本", "end:0"));
  EXPECT_EQ(window.title, u"更新为1.2版本");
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

TEST_F(UpdateRun, AddressWithQueryGetsItsIdAfterAnAmpersand) {
  served["up/get"] = "payload";
  UpdateEntry entry = MakeEntry(FromUtf8(server.Url("/up")), u"", u"x.bin", CrcOf("payload"));
  entry.url = FromUtf8(server.Url("/up/get?file=x"));
  PublishManifest({entry, Publish(u"", u"y.bin", "y")});
  EXPECT_EQ(Run(), kExitCompleted);
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_THAT(queries[1], ::testing::MatchesRegex(R"(up/get\?file=x&id=[0-9]{1,4})"));
  EXPECT_THAT(queries[2], ::testing::MatchesRegex(R"(up/y\.bin\?id=[0-9]{1,4})"));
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

TEST_F(UpdateRun, NoTickRunsWhileAQuestionIsOpen) {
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
}

mode_t ModeOf(const std::u16string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(NativePath(path).c_str(), &st), 0);
  return st.st_mode & 07777;
}

// A replaced file keeps its mode (an updated program still starts); a new
// file gets the mode any new file gets.
TEST_F(UpdateRun, ReplacedFilesKeepTheirModeNewFilesGetTheDefault) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    std::u16string name;
    std::optional<mode_t> installed_mode;
  };
  const std::vector<Case> cases = {{u"run.sh", 0755}, {u"secret.cfg", 0600}, {u"setgid.bin", 02750},
                                   {u"plain.txt", 0644}, {u"new.sh", std::nullopt}};
  std::vector<UpdateEntry> entries;
  for (const Case& c : cases) {
    if (c.installed_mode) {
      program.Write(c.name, "old");
      ASSERT_EQ(::chmod(NativePath(program / c.name).c_str(), *c.installed_mode), 0);
    }
    entries.push_back(Publish(u"", c.name, "new " + ToUtf8(c.name)));
  }
  PublishManifest(entries);
  EXPECT_EQ(Run(), kExitCompleted);
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(program.Read(c.name), "new " + ToUtf8(c.name));
    EXPECT_EQ(ModeOf(program / c.name), c.installed_mode.value_or(0666 & ~mask));
  }
}

void Link(const std::u16string& target, const std::u16string& link) {
  std::filesystem::create_symlink(NativePath(target), NativePath(link));
}

// Links: no write, move or delete goes through one that leads outside the
// program folder; links inside it keep working.
TEST_F(UpdateRun, LinkInTheProgramFolderLeadingOutsideIsRefused) {
  TempFolder outside;
  Link(outside.Path(), program / u"data");
  PublishManifest({Publish(u"", u"a.txt", "a"), Publish(u"\\data", u"x.txt", "x")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"data\\x.txt")));
  EXPECT_EQ(Hits("up/data/x.txt"), 0);
  EXPECT_TRUE(ListFolder(outside.Path()).empty());
  EXPECT_FALSE(PathExists(program / u"a.txt"));
}

TEST_F(UpdateRun, LinkStayingInsideTheProgramFolderIsFollowed) {
  program.Write(u"lib.v2/old.so", "old");
  Link(u"lib.v2", program / u"lib");
  PublishManifest({Publish(u"\\lib", u"a.so", "shared object"), Publish(u"\\lib\\plugins", u"p.so", "plugin")});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"lib.v2/a.so"), "shared object");
  EXPECT_EQ(program.Read(u"lib.v2/plugins/p.so"), "plugin");
  EXPECT_TRUE(IsLink(program / u"lib"));
}

TEST_F(UpdateRun, LinkedFolderInTheStagingFolderIsNeitherListedNorEmptied) {
  TempFolder outside;
  outside.Write(u"stolen.txt", "someone else's");
  program.Write(u"updatesoftranddict/staged.txt", "staged");
  Link(outside.Path(), program / u"updatesoftranddict\\ext");
  Link(program / u"updatesoftranddict", program / u"updatesoftranddict\\loop");
  Link(u"self", program / u"updatesoftranddict\\self");
  PublishManifest({});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"staged.txt"), "staged");
  EXPECT_FALSE(PathExists(program / u"ext"));
  EXPECT_FALSE(PathExists(program / u"stolen.txt"));
  EXPECT_EQ(outside.Read(u"stolen.txt"), "someone else's");
  EXPECT_FALSE(PathExists(window.StagingFolder()));
}

TEST_F(UpdateRun, EntryStagedThroughALinkInTheStagingFolderIsRefused) {
  TempFolder outside;
  outside.Write(u"a.dll", "library");
  program.Write(u"updatesoftranddict/keep", "");
  Link(outside.Path(), program / u"updatesoftranddict\\lib");
  PublishManifest({Publish(u"\\lib", u"a.dll", "library"), Publish(u"\\lib", u"b.dll", "other")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"updatesoftranddict\\lib")));
  EXPECT_EQ(Hits("up/lib/b.dll"), 0);
  EXPECT_EQ(ListFolder(outside.Path()).size(), 1u);
  EXPECT_FALSE(PathExists(program / u"lib"));
}

TEST_F(UpdateRun, StagingFolderThatIsALinkIsNotUsed) {
  TempFolder outside;
  outside.Write(u"planted.txt", "planted");
  Link(outside.Path(), program / u"updatesoftranddict");
  PublishManifest({Publish(u"", u"a.txt", "a")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("message:更新异常:"));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"updatesoftranddict")));
  EXPECT_EQ(Hits("up/a.txt"), 0);
  EXPECT_EQ(ListFolder(outside.Path()).size(), 1u);
  EXPECT_FALSE(PathExists(program / u"planted.txt"));
  EXPECT_TRUE(PathExists(program / u"update.txt"));
}

}  // namespace
}  // namespace update
