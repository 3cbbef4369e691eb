// The built `update --json` bringing a program folder up to date from a
// folder published on nginx.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/checksum.h"
#include "common/file_routines.h"
#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "testing/compression.h"
#include "testing/files.h"
#include "testing/update_binary.h"
#include "testing/loopback_http.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

namespace update {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::NginxServer;
using testing::ProcessResult;
using testing::Lines;
using testing::TempFolder;

// Each test here runs the built updater as a child process and judges it by the JSON lines it
// prints, its exit status, the files it leaves and the requests nginx counted. The fixture makes a
// program folder and a site folder under one temporary folder; a test fills both, publishes the
// site, then runs. Publishing fixes the checksums at that moment, so files go in before it, and a
// change made afterwards is how a test gets a mismatch. Some tests serve the manifest page from a
// server of their own, while the files it lists still come from nginx.
const std::string kTail = ",重新运行update.exe,请选'是';手动下载更新包,请选'否';";

// The text goes in unescaped, so it must hold no quote, backslash or line break. Message("完成")
// gives {"event":"message","text":"完成"}; a message that carries a detail has to be spelled out by
// the test.
std::string Message(const std::string& text) { return R"({"event":"message","text":")" + text + "\"}"; }
std::string End(int exit) { return R"({"event":"end","exit":)" + std::to_string(exit) + "}"; }

// Only the lines a user answers or reads at the end: messages, questions,
// opened addresses and the end.
std::vector<std::string> Outcome(const ProcessResult& run) {
  std::vector<std::string> outcome;
  for (const std::string& line : Lines(run.out)) {
    // Known noise is dropped rather than wanted events picked, so an event of an unforeseen kind
    // stays in the list and makes an exact ElementsAre fail.
    if (line.find(R"("event":"label")") == std::string::npos &&
        line.find(R"("event":"caption")") == std::string::npos) {
      outcome.push_back(line);
    }
  }
  return outcome;
}

class UpdateRunE2e : public ::testing::Test {
 protected:
  // The body runs after the members are built, so nginx_ already holds the site path when the
  // folders are made here.
  UpdateRunE2e() {
    CreateFolder(program_core_);
    CreateFolder(site_core_);
  }

  std::string Program() const { return NativePath(program_core_); }
  std::string Site() const { return NativePath(site_core_); }

  static void Write(const std::string& folder, const std::string& relative, const std::string& bytes) {
    testing::WriteFile(folder + "/" + relative, bytes);
  }
  static std::string Read(const std::string& folder, const std::string& relative) {
    return testing::ReadFile(folder + "/" + relative);
  }
  // Follows links, so a link whose target is gone counts as absent.
  static bool Exists(const std::string& folder, const std::string& relative) {
    return std::filesystem::exists(folder + "/" + relative);
  }

  // msg becomes a second message at the end of a successful run, and patchurl is the address
  // opened when the user answers "no" to a question.
  static ManifestSource Header(const std::u16string& msg = u"欢迎使用新版本") {
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.infor = u"修正了一些问题";
    header.msg = msg;
    header.patchurl = u"http://example.com/patch.zip";
    header.auto_ = u"yes";
    return header;
  }

  // Publishes the site folder as it stands and points update.txt at it.
  void PublishAndPoint(const std::u16string& msg = u"欢迎使用新版本") {
    // The listing writes upinfor.html into the site with the checksums of that moment. Calling
    // this again after a change would make the changed bytes the right ones, so the mismatch tests
    // publish once only.
    testing::PublishFolder(site_core_, FromUtf8(nginx_.Url("")), Header(msg));
    PointAt(nginx_.Url("/upinfor.html"));
  }
  void PointAt(const std::string& address) { Write(Program(), "update.txt", address + "\r\n"); }
  // For manifests that a plain listing would not give: the test alters the entries itself and this
  // puts the page where nginx serves it.
  void WritePage(const ManifestSource& source) {
    WriteTextFile(site_core_ + u"\\upinfor.html", WriteManifestPage(source));
    PointAt(nginx_.Url("/upinfor.html"));
  }
  // Takes a file's address and checksum from a fresh listing, so the file must be written first.
  // The site's own path is cut off the folder, which leaves "" for a file at the top. An absent
  // name throws, so a typing slip ends the test instead of yielding an entry that fails for
  // another reason.
  UpdateEntry EntryFor(const std::string& relative_folder, const std::string& name) {
    ListFolderFiles(site_core_);
    for (const FileListEntry& file : fileList) {
      if (ToUtf8(file.name) == name && ToUtf8(file.folder.substr(site_core_.size())) == relative_folder) {
        return MakeEntry(FromUtf8(nginx_.Url("")), file.folder.substr(site_core_.size()), file.name, file.crc32);
      }
    }
    throw std::runtime_error("not in the site: " + name);
  }

  // The answer is given in advance for any question the run asks. Pass unprivileged only when the
  // tests run as root.
  ProcessResult RunUpdate(const std::string& answer = "yes", bool unprivileged = false) {
    // No opener on the PATH: an "open" is reported, no browser starts.
    return testing::RunProcess({binary_, "--json", "--program-folder", Program(), "--answer", answer},
                               unprivileged, {{"PATH", "/nonexistent"}});
  }

  // The order of these members matters: the paths and nginx_ are made from work_, so it comes
  // first. They are destroyed in reverse, so the server goes before the folder it serves.
  TempFolder work_;
  const std::u16string program_core_ = work_ / u"app";
  const std::u16string site_core_ = work_ / u"site";
  NginxServer nginx_{NativePath(work_ / u"site")};
  // Not const: tests run as root put a copy in the work folder and point this at it for the
  // ordinary user's run.
  std::string binary_ = testing::UpdateBinary();
};

TEST_F(UpdateRunE2e, CompleteUpdateInstallsEveryFileByteForByte) {
  Write(Program(), "app.bin", "version 1.0");
  Write(Program(), "readme.txt", "same in both");
  Write(Program(), "mine.cfg", "the user's own file");
  std::string big(3 << 20, '\0');
  // A fixed pattern, so a failure repeats exactly, yet varied enough to show a piece lost or out
  // of place. The product is shifted and cut to its low byte: i = 0 gives 0, and i = 1 gives
  // 2654435761 >> 13 = 324027, whose low byte is 187.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  Write(Site(), "app.bin", big);
  Write(Site(), "readme.txt", "same in both");
  // The escape ends at P, which is no hex digit, so this is the single byte 0x89. It is not valid
  // UTF-8 on its own, so a copy that treated the file as text would change it.
  Write(Site(), "data/img/logo.png", "\x89PNG new");
  Write(Site(), "中文/说明.txt", "中文内容");
  PublishAndPoint();

  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(Outcome(run), ElementsAre(Message("更新完毕,请再次运行一次程序"), Message("欢迎使用新版本"), End(0)));
  EXPECT_THAT(Lines(run.out), Contains(R"({"event":"label","name":"lbtitle","text":"更新为1.2版本"})"));
  // Progress counts entries, not downloads: readme.txt is already current and never requested, yet
  // it is one of the four.
  EXPECT_THAT(Lines(run.out), Contains(R"({"event":"label","name":"lbprogress","text":"进度:4/4"})"));
  for (const char* file : {"app.bin", "readme.txt", "data/img/logo.png", "中文/说明.txt"}) {
    EXPECT_EQ(Read(Program(), file), Read(Site(), file)) << file;
  }
  EXPECT_EQ(Read(Program(), "mine.cfg"), "the user's own file");
  EXPECT_FALSE(Exists(Program(), "updatesoftranddict"));
  EXPECT_FALSE(Exists(Program(), "update.txt"));
  EXPECT_EQ(nginx_.Requests("/readme.txt"), 0);
}

TEST_F(UpdateRunE2e, EverythingCurrentFetchesNothingAndStillInstalls) {
  Write(Site(), "app.bin", "current");
  Write(Program(), "app.bin", "current");
  // With an empty msg the run ends with the completion message alone, which the exact list below
  // relies on.
  PublishAndPoint(u"");
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_THAT(Outcome(run), ElementsAre(Message("更新完毕,请再次运行一次程序"), End(0)));
  EXPECT_EQ(nginx_.Requests("/app.bin"), 0);
  EXPECT_EQ(nginx_.Requests("/upinfor.html"), 1);
  EXPECT_FALSE(Exists(Program(), "update.txt"));
}

TEST_F(UpdateRunE2e, ServedBytesNotMatchingAskAndNoOpensThePatchAddress) {
  Write(Site(), "a.bin", "published");
  Write(Site(), "b.bin", "published too");
  PublishAndPoint();
  // Written after publishing, so the page still holds the checksum of the old bytes. The expected
  // one below is therefore computed from the old text and the actual one from the file as it now
  // stands.
  Write(Site(), "b.bin", "changed after publishing");
  const ProcessResult run = RunUpdate("no");
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_THAT(Outcome(run),
              ElementsAre(R"({"event":"question","text":"未更新缓存)" + kTail + R"(","answer":"no","detail":"b.bin: 应为 CRC-32 )" +
                              ToUtf8(StringCRC32(u"published too")) + ",实际为 " +
                              ToUtf8(FileCRC32(site_core_ + u"\\b.bin", 1024)) + "\"}",
                          R"({"event":"open","target":"http://example.com/patch.zip"})", End(1)));
  EXPECT_TRUE(Exists(Program(), "update.txt"));
  // The verified file waits in the staging folder but is not installed: one bad file holds back
  // the whole set, so the program never mixes two versions.
  EXPECT_EQ(Read(Program(), "updatesoftranddict/a.bin"), "published");
  // The copy that failed its checksum is not kept for a later install.
  EXPECT_FALSE(Exists(Program(), "updatesoftranddict/b.bin"));
  EXPECT_FALSE(Exists(Program(), "updatesoftranddict/.partial/b.bin"));
  EXPECT_FALSE(Exists(Program(), "a.bin"));
}

TEST_F(UpdateRunE2e, SecondRunReusesTheStagedCopiesOfAFailedRun) {
  Write(Site(), "a.bin", "first file");
  Write(Site(), "b.bin", "second file");
  PublishAndPoint();
  Write(Site(), "b.bin", "broken copy on the server");
  EXPECT_EQ(RunUpdate().exit_status, 1);
  // The original bytes again, without publishing: the page from the start has to match them.
  Write(Site(), "b.bin", "second file");
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(nginx_.Requests("/a.bin"), 1);
  // One request in each run: the bad copy is neither kept nor asked for again within the same run,
  // whereas a.bin was fetched by the first run only.
  EXPECT_EQ(nginx_.Requests("/b.bin"), 2);
  EXPECT_EQ(Read(Program(), "a.bin"), "first file");
  EXPECT_EQ(Read(Program(), "b.bin"), "second file");
}

TEST_F(UpdateRunE2e, DownloadSavedUnderItsDownnameIsRenamed) {
  Write(Site(), "payload.dat", "the new library");
  ManifestSource source = Header();
  UpdateEntry entry = EntryFor("", "payload.dat");
  // Only the destination changes. The address and checksum still belong to payload.dat, so the
  // download verifies as usual and takes its final name afterwards. The program has no lib folder
  // yet, so the install must make it.
  entry.path = u"\\lib";
  entry.name = u"core.dll";
  source.entries = {entry};
  WritePage(source);
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(Read(Program(), "lib/core.dll"), "the new library");
  EXPECT_FALSE(Exists(Program(), "lib/payload.dat"));
}

TEST_F(UpdateRunE2e, GbkPageWithCommentsReferencesAndMixedCaseTags) {
  Write(Site(), "a.bin", "wanted");
  const UpdateEntry a = EntryFor("", "a.bin");
  const std::u16string page =
      u"<html><head><meta http-equiv=Content-Type content=\"text/html; charset=gb2312\"></head><body>\r\n"
      u"<!-- <title>注释里的标题</title> -->\r\n"
      u"<DIV style='display:none'><Root>\r\n"
      u"<TITLE>&#26356;&#x65b0;为1.2版本</TITLE>\r\n"
      u"<Infor>第一行\r\n第二行</INFOR>\r\n"
      u"<MSG>\\u5b8c成</MSG>\r\n"
      u"<FileCount>1</FILECOUNT>\r\n"
      u"<LIST>\r\n"
      u"<!-- <li><url>" + FromUtf8(nginx_.Url("/hidden.bin")) + u"</url><name>hidden.bin</name></li> -->\r\n"
      u"<Li><URL>" + a.url + u"</URL><Path></Path><DownName>a.bin</DownName><NAME>a.bin</NAME>"
      u"<Crc32>" + a.crc32 + u"</Crc32><ACTION>new</ACTION></lI>\r\n"
      u"</List></ROOT></div></body></html>\r\n";
  WriteTextFile(site_core_ + u"\\upinfor.html", page);
  PointAt(nginx_.Url("/upinfor.html"));
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_THAT(Lines(run.out), Contains(R"({"event":"label","name":"lbtitle","text":"更新为1.2版本"})"));
  // In a raw string \r\n is four plain characters, the JSON escapes of the line break that the
  // page holds between the two lines.
  EXPECT_THAT(Lines(run.out), Contains(R"({"event":"label","name":"lbinfor","text":"第一行\r\n第二行"})"));
  EXPECT_THAT(Outcome(run), ElementsAre(Message("更新完毕,请再次运行一次程序"), Message("完成"), End(0)));
  EXPECT_EQ(Read(Program(), "a.bin"), "wanted");
  // The commented entry names a file the site does not have; a request for it would show that the
  // comment had been parsed.
  EXPECT_EQ(nginx_.Requests("/hidden.bin"), 0);
}

TEST_F(UpdateRunE2e, ManifestBehindAFirewallPageOnce) {
  Write(Site(), "a.bin", "behind the firewall");
  // Called directly rather than through PublishAndPoint because update.txt must lead to the gate.
  // The entries keep their nginx addresses.
  testing::PublishFolder(site_core_, FromUtf8(nginx_.Url("")), Header());
  testing::LoopbackHttpServer gate;
  // Atomic because the server's handler counts while the test waits for the child process.
  std::atomic<int> hits{0};
  const std::string manifest = Read(Site(), "upinfor.html");
  gate.Routes().Get("/upinfor.html", [&](const httplib::Request&, httplib::Response& res) {
    const auto firewall = EncodeText(u"<html>频繁刷新限制,请稍后再试</html>", u"GBK");
    // The old value is compared, so only the first request gets the firewall page. A total of 2
    // shows that one repeat was enough and that no further one followed.
    res.set_content(hits++ == 0 ? std::string(firewall.begin(), firewall.end()) : manifest, "text/html");
  });
  PointAt(gate.Url("/upinfor.html"));
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(hits.load(), 2);
  EXPECT_EQ(Read(Program(), "a.bin"), "behind the firewall");
}

// The first request's connection is closed without an answer; the one
// asked again after the wait gets the page, and the run completes.
TEST_F(UpdateRunE2e, ManifestAskedAgainAfterAConnectionClosedUnanswered) {
  Write(Site(), "a.bin", "after the retry");
  testing::PublishFolder(site_core_, FromUtf8(nginx_.Url("")), Header());
  const std::string manifest = Read(Site(), "upinfor.html");
  std::atomic<int> connections{0};
  // The request is read before the connection is dropped, so the client meets a server that took
  // its request and said nothing, not one that refused it.
  testing::RawServer gate([&](testing::RawServer::Socket socket) {
    (void)testing::RawServer::ReadRequestHead(socket);
    if (connections++ == 0) return;  // closed unanswered
    // The length is in bytes, and size() of the string read from the file is just that, whatever
    // the page's encoding.
    testing::RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                             std::to_string(manifest.size()) + "\r\nConnection: close\r\n\r\n" +
                                             manifest);
  });
  PointAt(gate.Url("/upinfor.html"));
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(Outcome(run), ElementsAre(Message("更新完毕,请再次运行一次程序"), Message("欢迎使用新版本"), End(0)));
  // Only manifest requests reach this server, so the count is the first try and one repeat.
  EXPECT_EQ(connections.load(), 2);
  EXPECT_EQ(Read(Program(), "a.bin"), "after the retry");
}

// A server that compresses its pages: the manifest arrives gzip-encoded.
TEST_F(UpdateRunE2e, GzipEncodedManifest) {
  Write(Site(), "data/a.bin", "from a gzip manifest");
  testing::PublishFolder(site_core_, FromUtf8(nginx_.Url("")), Header());
  testing::LoopbackHttpServer gzip_server;
  const std::string compressed = testing::CompressText(Read(Site(), "upinfor.html"), testing::kGzipWindow);
  gzip_server.Routes().Get("/upinfor.html", [&](const httplib::Request&, httplib::Response& res) {
    // Without this header the client would have no notice that the body is compressed.
    res.set_header("Content-Encoding", "gzip");
    res.set_content(compressed, "text/html");
  });
  PointAt(gzip_server.Url("/upinfor.html"));
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Read(Program(), "data/a.bin"), "from a gzip manifest");
}

TEST_F(UpdateRunE2e, EntryLeadingOutsideIsRefusedAndNothingWrittenOutside) {
  Write(Site(), "evil.sh", "#!/bin/sh\nrm -rf ~\n");
  ManifestSource source = Header();
  UpdateEntry entry = EntryFor("", "evil.sh");
  // From the program folder app this climbs to the work folder, so an unchecked install would make
  // "escaped" beside app, which is where the test looks.
  entry.path = u"\\..\\escaped";
  source.entries = {entry};
  WritePage(source);
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 1) << run.out;
  // Asserted before the indexing below, which would read past the end of an empty list.
  ASSERT_EQ(Outcome(run).size(), 2u) << run.out;
  EXPECT_THAT(Outcome(run)[0], HasSubstr("更新遇到问题" + kTail));
  EXPECT_THAT(Outcome(run)[0], HasSubstr("name=evil.sh"));
  EXPECT_FALSE(Exists(work_.Native(), "escaped"));
  // The entry is refused on its path alone, before anything is downloaded.
  EXPECT_EQ(nginx_.Requests("/evil.sh"), 0);
  EXPECT_TRUE(Exists(Program(), "update.txt"));
}

TEST_F(UpdateRunE2e, EmptyPageIsAnUpdateError) {
  // Four spaces rather than no bytes: a page of blanks must count as empty too.
  Write(Site(), "upinfor.html", "    ");
  PointAt(nginx_.Url("/upinfor.html"));
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(Outcome(run),
              ElementsAre(R"({"event":"message","text":"更新异常:服务器返回空数据","detail":"服务器返回空数据"})", End(1)));
  EXPECT_FALSE(Exists(Program(), "updatesoftranddict"));
  EXPECT_TRUE(Exists(Program(), "update.txt"));
}

TEST_F(UpdateRunE2e, ServerDownIsAnUpdateError) {
  int port = 0;
  {
    // Started only to learn a port that was free, then stopped at the end of the block, so that
    // nothing listens there when the updater connects.
    NginxServer gone(Site());
    port = gone.Port();
  }
  PointAt("http://127.0.0.1:" + std::to_string(port) + "/upinfor.html");
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(Outcome(run), ElementsAre(R"({"event":"message","text":"更新异常:无法与服务器建立连接","detail":"无法与服务器建立连接"})",
                                        End(1)));
  EXPECT_TRUE(Exists(Program(), "update.txt"));
}

// A folder of the program that the updater may not write: the install copy
// fails with a readable description, and once the folder is writable the
// next run finishes, taking the staged copies.
TEST_F(UpdateRunE2e, UnwritableProgramFileAtInstallThenFixed) {
  Write(Site(), "data/table.bin", "new table");
  Write(Site(), "app.bin", "new app");
  Write(Program(), "data/table.bin", "old table");
  PublishAndPoint();
  // Permission bits do not hold root back, so a root run would write into the locked folder and
  // never fail. As an ordinary user the bits below are enough; as root the updater has to run
  // under another id.
  const bool root = ::geteuid() == 0;
  const auto owner = static_cast<uid_t>(testing::kUnprivilegedId);
  if (root) {
    // The updater runs as an ordinary user who owns the program folder but
    // not its data folder.
    binary_ = work_.Native() + "/update";
    std::filesystem::copy_file(testing::UpdateBinary(), binary_);
    for (const auto& item : std::filesystem::recursive_directory_iterator(Program())) {
      // The data folder and its file stay root's. Everything else goes to the user, who must be
      // able to stage the downloads for the run to get as far as the install.
      if (item.path().string().find("/data") == std::string::npos) ::chown(item.path().c_str(), owner, owner);
    }
    ::chown(Program().c_str(), owner, owner);
  }
  ::chmod((Program() + "/data/table.bin").c_str(), 0444);
  ::chmod((Program() + "/data").c_str(), 0555);

  const ProcessResult failed = RunUpdate("yes", root);
  EXPECT_EQ(failed.exit_status, 1) << failed.out << failed.err;
  ASSERT_EQ(Outcome(failed).size(), 2u) << failed.out;
  EXPECT_THAT(Outcome(failed)[0], HasSubstr("更新遇到问题" + kTail + "拒绝访问"));
  EXPECT_THAT(Outcome(failed)[0], HasSubstr("table.bin"));
  EXPECT_TRUE(Exists(Program(), "update.txt"));

  ::chmod((Program() + "/data").c_str(), 0755);
  ::chmod((Program() + "/data/table.bin").c_str(), 0644);
  // With modes 0755 and 0644 only the owner may write, so the second run also needs to own them.
  if (root) {
    ::chown((Program() + "/data").c_str(), owner, owner);
    ::chown((Program() + "/data/table.bin").c_str(), owner, owner);
  }
  const ProcessResult fixed = RunUpdate("yes", root);
  EXPECT_EQ(fixed.exit_status, 0) << fixed.out << fixed.err;
  EXPECT_EQ(Read(Program(), "data/table.bin"), "new table");
  EXPECT_EQ(Read(Program(), "app.bin"), "new app");
  // One request over both runs: the repair needs no second download.
  EXPECT_EQ(nginx_.Requests("/app.bin"), 1);
  EXPECT_FALSE(Exists(Program(), "update.txt"));
}

}  // namespace
}  // namespace update

namespace update {
namespace {

// Every name below a folder with its bytes ("name/" for a folder).
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    // The cut leaves the leading slash, so app.bin is listed as "/app.bin". The map sorts the
    // names, so two snapshots compare equal whatever order the folder was walked in.
    const std::string name = item.path().string().substr(folder.size());
    contents[name] = item.is_directory() ? "/" : testing::ReadFile(item.path().string());
  }
  return contents;
}

struct ProtectedCase {
  const char* name;
  const char* locked;  // below the work folder: the program folder, or its staging folder
};

// GoogleTest finds this by the argument's namespace and uses it to show the parameter; otherwise
// it would print the struct's raw bytes.
void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.name; }

class ProtectedFolderE2e : public UpdateRunE2e, public ::testing::WithParamInterface<ProtectedCase> {};

// A folder the user may not change ends the run before the first download,
// saying so, with nothing changed; only the manifest page was asked for.
TEST_P(ProtectedFolderE2e, EndsBeforeAnyDownloadSayingAnAdministratorIsNeeded) {
  Write(Site(), "app.bin", "new app");
  Write(Site(), "data/table.bin", "new table");
  Write(Program(), "app.bin", "old app");
  // The staging folder has to exist beforehand, as one of the cases locks it.
  CreateFolder(program_core_ + u"\\updatesoftranddict");
  PublishAndPoint();
  const bool root = ::geteuid() == 0;
  const auto user = static_cast<uid_t>(testing::kUnprivilegedId);
  const std::string locked = work_.Native() + "/" + GetParam().locked;
  if (root) {
    // The run is an ordinary user's; the locked folder stays root's.
    binary_ = work_.Native() + "/update";
    std::filesystem::copy_file(testing::UpdateBinary(), binary_);
    for (const auto& item : std::filesystem::recursive_directory_iterator(Program())) {
      // Locking the staging folder: the loop passes over it and the program folder is handed to
      // the user below. Locking the program folder: the loop hands over all that is inside, and
      // the check below leaves the folder itself to root.
      if (item.path() != locked) {
        ASSERT_EQ(::lchown(item.path().c_str(), user, user), 0);
      }
    }
    if (Program() != locked) {
      ASSERT_EQ(::chown(Program().c_str(), user, user), 0);
    }
  }
  ::chmod(locked.c_str(), 0555);
  // Taken after update.txt and the lock are in place, so any difference later is the run's doing.
  const auto before = Contents(Program());

  // The lock is lifted straight after the run and before any check, so the temporary folder can be
  // removed even when a check fails.
  const ProcessResult run = RunUpdate("yes", root);
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  const std::string reason = "需要管理员权限才能更新此文件夹: " + locked;
  // The message has to name the very folder that is locked. The answer is "yes", so no address is
  // opened and the end follows at once.
  EXPECT_THAT(Outcome(run), ElementsAre(R"({"event":"question","text":"更新遇到问题)" + kTail + reason +
                                            R"(","answer":"yes","detail":")" + reason + R"("})",
                                        End(1)));
  EXPECT_EQ(Contents(Program()), before);
  EXPECT_EQ(nginx_.Requests("/upinfor.html"), 1);
  EXPECT_EQ(nginx_.Requests("/app.bin"), 0);
  EXPECT_EQ(nginx_.Requests("/data/table.bin"), 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, ProtectedFolderE2e,
                         ::testing::Values(ProtectedCase{"ProgramFolder", "app"},
                                           ProtectedCase{"StagingFolder", "app/updatesoftranddict"}),
                         [](const ::testing::TestParamInfo<ProtectedCase>& info) {
                           // Becomes the last part of the test's name, as in
                           // Folders/ProtectedFolderE2e...../ProgramFolder, so a case name must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace update
