// The built `update` against nginx: what reaches the program folder is only
// what was downloaded whole and verified, with its mode kept, dot-named files
// included, and never through a link that leads elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "common/checksum.h"
#include "common/file_routines.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/background_process.h"
#include "testing/update_binary.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::BackgroundProcess;
using testing::NginxServer;
using testing::ProcessResult;
using testing::TempFolder;

const std::string kTail = ",重新运行update.exe,请选'是';手动下载更新包,请选'否';";

void Write(const std::string& path, const std::string& bytes) { testing::WriteFile(path, bytes); }
std::string Read(const std::string& path) { return testing::ReadFile(path); }
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The lines a user answers or reads at the end: questions, messages, the end.
std::vector<std::string> Outcome(const ProcessResult& run) {
  std::vector<std::string> outcome;
  for (const std::string& line : testing::Lines(run.out)) {
    if (line.find(R"("event":"question")") != std::string::npos ||
        line.find(R"("event":"message")") != std::string::npos || line.find(R"("event":"end")") != std::string::npos) {
      outcome.push_back(line);
    }
  }
  return outcome;
}

ManifestSource Header() {
  ManifestSource header;
  header.version = u"1";
  header.title = u"更新为1.2版本";
  header.infor = u"说明";
  header.patchurl = u"http://example.com/patch.zip";
  header.auto_ = u"yes";
  return header;
}

// Public: the cases of a table prepare the folders through it.
class TrustFilesE2e : public ::testing::Test {
 public:
  explicit TrustFilesE2e(const std::string& server_directives = "") : nginx_(Site(), server_directives) {
    fs::create_directories(Program());
  }

  std::string Program() const { return work_.Native() + "/app"; }
  std::string Site() const { return work_.Native() + "/site"; }
  std::string Outside() const { return work_.Native() + "/outside"; }

  // Publishes the site folder as it stands (the maker's own listing) and
  // points update.txt at it.
  void Publish() {
    testing::PublishFolder(CorePath(Site()), FromUtf8(nginx_.Url("")), Header());
    Write(Program() + "/update.txt", nginx_.Url("/upinfor.html") + "\n");
  }

  // A page whose entries are the site's files placed at other paths.
  void PublishAt(const std::vector<std::pair<std::string, std::u16string>>& files_and_paths) {
    ManifestSource source = Header();
    for (const auto& [file, path] : files_and_paths) {
      const std::u16string name = FromUtf8(fs::path(file).filename().string());
      source.entries.push_back(MakeEntry(FromUtf8(nginx_.Url("")), u"", name,
                                         FileCRC32(CorePath(Site() + "/" + file), 1024)));
      source.entries.back().path = path;
    }
    WriteTextFile(CorePath(Site() + "/upinfor.html"), WriteManifestPage(source));
    Write(Program() + "/update.txt", nginx_.Url("/upinfor.html") + "\n");
  }

  ProcessResult RunUpdate(const std::string& binary = testing::UpdateBinary()) const {
    return testing::RunProcess({binary, "--json", "--program-folder", Program(), "--answer", "yes"}, false,
                               {{"PATH", "/nonexistent"}});
  }

  TempFolder work_;
  NginxServer nginx_;
};

// The maker lists a dot-named file with its real checksum, and the updater
// delivers it (an empty checksum on both sides would skip it for ever).
TEST_F(TrustFilesE2e, DotNamedFilesAreMadeAndDelivered) {
  Write(Site() + "/.env", "TOKEN=new");
  Write(Site() + "/.config/app.ini", "[new]");
  Write(Site() + "/app.bin", "app");
  Write(Program() + "/.env", "TOKEN=old");
  Publish();  // the make's own listing of the site
  const std::string page = Read(Site() + "/upinfor.html");
  EXPECT_THAT(page, HasSubstr("<name>.env</name>"));
  EXPECT_THAT(page, HasSubstr("<crc32>" + ToUtf8(FileCRC32(CorePath(Site() + "/.env"), 1024)) + "</crc32>"));
  EXPECT_THAT(page, ::testing::Not(HasSubstr("<crc32></crc32>")));

  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Read(Program() + "/.env"), "TOKEN=new");
  EXPECT_EQ(Read(Program() + "/.config/app.ini"), "[new]");
  EXPECT_EQ(Read(Program() + "/app.bin"), "app");
}

// `update` replaces its own running binary; the replaced binary and data
// files keep their modes, and the new `update` starts.
TEST_F(TrustFilesE2e, UpdateReplacesItselfAndTheNextRunStarts) {
  const std::string own = Program() + "/update";
  fs::copy_file(testing::UpdateBinary(), own);
  ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
  std::string changed = Read(testing::UpdateBinary());
  changed += "appended by the next version";
  Write(Site() + "/update", changed);
  Write(Site() + "/tool.sh", "#!/bin/sh\necho tool 1.2\n");
  Write(Site() + "/private.key", "new key");
  Write(Program() + "/tool.sh", "#!/bin/sh\necho tool 1.0\n");
  Write(Program() + "/private.key", "old key");
  ASSERT_EQ(::chmod((Program() + "/tool.sh").c_str(), 0750), 0);
  ASSERT_EQ(::chmod((Program() + "/private.key").c_str(), 0600), 0);
  Publish();

  const ProcessResult run = RunUpdate(own);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Read(own), changed);
  EXPECT_EQ(ModeOf(own), 0755u);
  EXPECT_EQ(ModeOf(Program() + "/tool.sh"), 0750u);
  EXPECT_EQ(ModeOf(Program() + "/private.key"), 0600u);
  EXPECT_EQ(Read(Program() + "/tool.sh"), "#!/bin/sh\necho tool 1.2\n");

  // update.txt is gone: the new binary starts and finds nothing to do.
  const ProcessResult next = RunUpdate(own);
  EXPECT_EQ(next.exit_status, 3) << next.out << next.err;
  EXPECT_THAT(next.out, HasSubstr("无更新"));
}

class SlowSiteE2e : public TrustFilesE2e {
 protected:
  // Slow enough that the download is seen arriving long before its end (the
  // body reaches the disk in pieces of about a MiB).
  SlowSiteE2e() : TrustFilesE2e("limit_rate 512k;") {}
};

// A run killed in the middle of a download leaves only a fragment in the
// downloads folder; a later run whose manifest no longer lists that file does
// not install it, and removes it.
TEST_F(SlowSiteE2e, FragmentOfAKilledRunIsNeverInstalled) {
  std::string big(32 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
  Write(Site() + "/big.bin", big);
  Write(Site() + "/small.txt", "small");
  Publish();

  const std::string fragment = Program() + "/updatesoftranddict/.partial/big.bin";
  {
    BackgroundProcess run({testing::UpdateBinary(), "--json", "--program-folder", Program(), "--answer", "yes"},
                          {{"PATH", "/nonexistent"}});
    bool arriving = false;
    for (int polls = 0; polls < 1500 && !arriving && run.Running(); ++polls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::error_code ec;
      arriving = fs::file_size(fragment, ec) > 0 && !ec;
    }
    ASSERT_TRUE(arriving) << run.Output();
  }  // killed (SIGKILL) mid-download
  ASSERT_TRUE(Exists(fragment));
  EXPECT_LT(fs::file_size(fragment), big.size());
  EXPECT_FALSE(Exists(Program() + "/updatesoftranddict/big.bin"));

  fs::remove(Site() + "/big.bin");
  Publish();
  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Read(Program() + "/small.txt"), "small");
  EXPECT_FALSE(Exists(Program() + "/big.bin"));
  EXPECT_FALSE(Exists(Program() + "/.partial"));
  EXPECT_FALSE(Exists(Program() + "/updatesoftranddict"));
}

// No write, move or delete goes through a link that leads outside the
// program folder; links that stay inside keep working.
TEST_F(TrustFilesE2e, LinksLeadingOutsideAreNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(TrustFilesE2e&)> prepare;  // links and the page
    int exit;
    std::vector<std::string> outcome_holds;       // in the first outcome line
    std::vector<std::string> installed;           // relative to the program folder
    std::vector<std::string> not_installed;
  };
  const std::vector<Case> cases = {
      {"ProgramFolderLinkOutside",
       [](TrustFilesE2e& t) {
         fs::create_directory_symlink(t.Outside(), t.Program() + "/data");
         t.PublishAt({{"a.txt", u""}, {"x.txt", u"\\data"}});
       },
       1,
       {"更新遇到问题" + kTail, "/app/data/x.txt"},
       {},
       {"a.txt"}},
      {"LinkedFolderInStagingFolder",
       [](TrustFilesE2e& t) {
         Write(t.Outside() + "/stolen.txt", "someone else's");
         fs::create_directories(t.Program() + "/updatesoftranddict");
         fs::create_directory_symlink(t.Outside(), t.Program() + "/updatesoftranddict/ext");
         t.PublishAt({{"a.txt", u""}});
       },
       0,
       {"更新完毕"},
       {"a.txt"},
       {"ext", "stolen.txt"}},
      {"StagingFolderIsALink",
       [](TrustFilesE2e& t) {
         Write(t.Outside() + "/stolen.txt", "someone else's");
         fs::create_directory_symlink(t.Outside(), t.Program() + "/updatesoftranddict");
         t.PublishAt({{"a.txt", u""}});
       },
       1,
       {R"("text":"更新异常:)", "/app/updatesoftranddict"},
       {},
       {"a.txt", "stolen.txt"}},
      {"LinkLoopInStagingFolder",
       [](TrustFilesE2e& t) {
         fs::create_directories(t.Program() + "/updatesoftranddict");
         fs::create_directory_symlink(".", t.Program() + "/updatesoftranddict/loop");
         fs::create_symlink("self", t.Program() + "/updatesoftranddict/self");
         t.PublishAt({{"a.txt", u""}});
       },
       0,
       {"更新完毕"},
       {"a.txt"},
       {"loop", "self"}},
      {"LinkInsideProgramFolder",
       [](TrustFilesE2e& t) {
         fs::create_directories(t.Program() + "/lib.v2");
         fs::create_directory_symlink("lib.v2", t.Program() + "/lib");
         t.PublishAt({{"a.txt", u"\\lib"}, {"x.txt", u"\\lib\\plugins"}});
       },
       0,
       {"更新完毕"},
       {"lib.v2/a.txt", "lib.v2/plugins/x.txt", "lib/a.txt"},
       {}},
      {"EntryInsideStagingFolder",
       [](TrustFilesE2e& t) { t.PublishAt({{"a.txt", u""}, {"x.txt", u"\\UpdateSoftRandDict"}}); },
       1,
       {"更新遇到问题" + kTail, "path=\\\\UpdateSoftRandDict"},
       {},
       {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Program());
    fs::remove_all(Outside());
    fs::create_directories(Program());
    fs::create_directories(Outside());
    Write(Site() + "/a.txt", "a");
    Write(Site() + "/x.txt", "x");
    c.prepare(*this);
    const auto outside_before = std::distance(fs::directory_iterator(Outside()), fs::directory_iterator());

    const ProcessResult run = RunUpdate();
    EXPECT_EQ(run.exit_status, c.exit) << run.out << run.err;
    const std::vector<std::string> outcome = Outcome(run);
    ASSERT_FALSE(outcome.empty()) << run.out << run.err;
    for (const std::string& text : c.outcome_holds) EXPECT_THAT(outcome[0], HasSubstr(text));
    for (const std::string& file : c.installed) {
      EXPECT_EQ(Read(Program() + "/" + file), Read(Site() + "/" + fs::path(file).filename().string())) << file;
    }
    for (const std::string& file : c.not_installed) EXPECT_FALSE(Exists(Program() + "/" + file)) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(Outside()), fs::directory_iterator()), outside_before);
    if (Exists(Outside() + "/stolen.txt")) {
      EXPECT_EQ(Read(Outside() + "/stolen.txt"), "someone else's");
    }
    EXPECT_EQ(Exists(Program() + "/update.txt"), c.exit != 0);
  }
}

}  // namespace
}  // namespace update
