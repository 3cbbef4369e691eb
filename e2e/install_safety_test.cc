// The built `update --json` killed (SIGKILL) in the middle of its install and
// of a download, and under a file-size limit: after every run the program
// folder holds one whole version, and the run after completes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::BackgroundProcess;
using testing::Lines;
using testing::ProcessResult;
using testing::TempFolder;

using Version = std::map<std::string, std::string>;

// Every file of the program folder but update.txt and the staging folder,
// with its bytes; each folder as "name/".
Version VersionIn(const std::string& folder) {
  Version version;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).generic_string();
    if (name == "updatesoftranddict" || name == "update.txt") {
      it.disable_recursion_pending();
      continue;
    }
    version[it->is_directory() ? name + "/" : name] = it->is_directory() ? "" : testing::ReadFile(it->path());
  }
  return version;
}

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
  return bytes;
}

// The line of the question event, or nothing.
std::optional<std::string> QuestionLine(const std::string& out) {
  for (const std::string& line : Lines(out)) {
    if (line.find(R"("event":"question")") != std::string::npos) return line;
  }
  return std::nullopt;
}

bool UnderWine() { return std::getenv("UPDATE_EXE") != nullptr; }

class InstallSafetyE2e : public ::testing::Test {
 protected:
  explicit InstallSafetyE2e(const std::string& server_directives = "")
      : nginx_(work_.Native() + "/site", server_directives) {
    fs::create_directories(program_);
    fs::create_directories(site_);
  }

  void WriteVersion(const std::string& folder, const Version& version) {
    for (const auto& [name, bytes] : version) {
      if (name.back() == '/') {
        fs::create_directories(folder + "/" + name);
      } else {
        testing::WriteFile(folder + "/" + name, bytes);
      }
    }
  }

  // The site holds the new version; the program folder the old one.
  void Prepare(const Version& old_version, const Version& new_version) {
    WriteVersion(program_, old_version);
    WriteVersion(site_, new_version);
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.auto_ = u"yes";
    testing::PublishFolder(CorePath(site_), FromUtf8(nginx_.Url("")), header);
    testing::WriteFile(program_ + "/update.txt", nginx_.Url("/upinfor.html") + "\r\n");
  }

  std::vector<std::string> Arguments() const {
    return {testing::UpdateBinary(), "--json", "--program-folder", program_, "--answer", "yes"};
  }

  ProcessResult RunUpdate(std::vector<std::string> before = {}) const {
    std::vector<std::string> argv = std::move(before);
    for (const std::string& argument : Arguments()) argv.push_back(argument);
    // No opener on the PATH: an "open" is reported, no browser starts.
    return testing::RunProcess(argv, false, {{"PATH", "/nonexistent"}});
  }

  // Waits until `ready` holds while the program runs; false when it ended first.
  static bool WaitUntil(BackgroundProcess& run, const std::function<bool()>& ready) {
    for (int polls = 0; polls < 6000; ++polls) {
      if (ready()) return true;
      if (!run.Running()) return ready();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A start of the program in a folder whose manifest cannot be had: only
  // what a start does before the manifest stage happens (the recovery).
  ProcessResult RunWithoutManifest() {
    fs::rename(site_ + "/upinfor.html", site_ + "/upinfor.html.away");
    ProcessResult run = RunUpdate();
    fs::rename(site_ + "/upinfor.html.away", site_ + "/upinfor.html");
    return run;
  }

  TempFolder work_;
  const std::string program_ = work_.Native() + "/app";
  const std::string site_ = work_.Native() + "/site";
  testing::NginxServer nginx_;
};

// An update of replaced, new and nested files, big enough to be killed in.
Version OldVersion() {
  return {{"app.bin", "version 1.0"}, {"data/", ""}, {"data/config.ini", "old config"}, {"mine.cfg", "the user's"}};
}
Version NewVersion() {
  Version version = {{"app.bin", Bytes(1 << 20, 1)}, {"data/", ""}, {"data/config.ini", "new config"},
                     {"data/img/", ""}};
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "data/img/f%03d.bin", i);
    version[name] = Bytes(4096, static_cast<unsigned>(i));
  }
  return version;
}
Version WithUsersFile(Version version) {
  version["mine.cfg"] = "the user's";
  return version;
}

// Killed while the install has moved half of the new files into place (the
// end-to-end test hook holds the program there): the next start puts the
// old version back whole, and the run after installs the new one from the
// files it had staged, fetching none of them again.
TEST_F(InstallSafetyE2e, KilledInTheMiddleOfTheInstallLeavesOneWholeVersion) {
  const Version old_version = OldVersion();
  const Version new_version = NewVersion();
  Prepare(old_version, new_version);
  {
    BackgroundProcess run(Arguments(), {{"PATH", "/nonexistent"},
                                        {"UPDATE_TEST_HOOK_STALL_BEFORE_CHANGING", "updatesoftranddict/data/img/f020.bin"}});
    ASSERT_TRUE(WaitUntil(run, [&] { return run.Output().find("test hook: stalled") != std::string::npos; }))
        << run.Output();
    // Half way: some new files are in place, the old ones kept aside.
    EXPECT_EQ(testing::ReadFile(program_ + "/data/img/f019.bin"), new_version.at("data/img/f019.bin"));
    EXPECT_FALSE(fs::exists(program_ + "/data/img/f020.bin"));
    EXPECT_NE(VersionIn(program_), WithUsersFile(new_version));
  }  // SIGKILL

  const ProcessResult recovery = RunWithoutManifest();
  EXPECT_EQ(recovery.exit_status, 1) << recovery.out << recovery.err;
  EXPECT_THAT(recovery.err, HasSubstr("上次中断的安装已撤销"));
  EXPECT_EQ(VersionIn(program_), old_version);
  EXPECT_TRUE(fs::exists(program_ + "/update.txt"));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/.journal"));

  const ProcessResult completion = RunUpdate();
  EXPECT_EQ(completion.exit_status, 0) << completion.out << completion.err;
  EXPECT_EQ(VersionIn(program_), WithUsersFile(new_version));
  EXPECT_FALSE(fs::exists(program_ + "/update.txt"));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict"));
  EXPECT_EQ(nginx_.Requests("/data/img/f000.bin"), 1);
  EXPECT_EQ(nginx_.Requests("/app.bin"), 1);
}

// Killed once the install was committed, while the old files kept aside
// were being removed: the next start finishes it, and the run after finds
// everything current.
TEST_F(InstallSafetyE2e, KilledAfterTheCommitIsFinishedAtTheNextStart) {
  const Version new_version = NewVersion();
  Prepare(OldVersion(), new_version);
  {
    BackgroundProcess run(Arguments(), {{"PATH", "/nonexistent"},
                                        {"UPDATE_TEST_HOOK_STALL_BEFORE_CHANGING", "updatesoftranddict/.backup/app.bin"}});
    ASSERT_TRUE(WaitUntil(run, [&] { return run.Output().find("test hook: stalled") != std::string::npos; }))
        << run.Output();
  }  // SIGKILL

  const ProcessResult recovery = RunWithoutManifest();
  EXPECT_EQ(recovery.exit_status, 1) << recovery.out << recovery.err;
  EXPECT_THAT(recovery.err, HasSubstr("上次中断的安装已完成"));
  EXPECT_EQ(VersionIn(program_), WithUsersFile(new_version));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/.journal"));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/.backup/app.bin"));

  const ProcessResult completion = RunUpdate();
  EXPECT_EQ(completion.exit_status, 0) << completion.out << completion.err;
  EXPECT_EQ(VersionIn(program_), WithUsersFile(new_version));
  EXPECT_FALSE(fs::exists(program_ + "/update.txt"));
  EXPECT_EQ(nginx_.Requests("/app.bin"), 1);
}

// The access log's answers to the requests for a path (any query after
// it): "<status> <body bytes>" each.
std::vector<std::string> Answers(const testing::NginxServer& nginx, const std::string& path) {
  std::vector<std::string> answers;
  const std::string request = "GET " + path;
  for (const std::string& line : nginx.AccessLog()) {
    const char after = line.size() > request.size() ? line[request.size()] : '\0';
    if (line.rfind(request, 0) != 0 || (after != ' ' && after != '?')) continue;
    const std::size_t bytes = line.rfind(' ');
    answers.push_back(line.substr(line.rfind(' ', bytes - 1) + 1));
  }
  return answers;
}

// A run killed in the middle of a download: the program folder is the old
// version untouched, and the next run asks only for the rest of the file
// (Range, answered with 206 and that many bytes), or, from a server that
// does not serve ranges, for all of it again; either way it completes.
class KilledDownload : public InstallSafetyE2e, public ::testing::WithParamInterface<bool> {
 protected:
  // Slow enough that the download is seen arriving (the body reaches the
  // disk in pieces of about a MiB) long before its end.
  KilledDownload() : InstallSafetyE2e(GetParam() ? "limit_rate 1m;" : "limit_rate 1m; max_ranges 0;") {}
};

TEST_P(KilledDownload, LeavesTheOldVersionAndTheNextRunContinuesIt) {
  const bool ranges = GetParam();
  const Version old_version = OldVersion();
  Version new_version = OldVersion();
  new_version.erase("mine.cfg");
  new_version["app.bin"] = Bytes(4 << 20, 7);
  new_version["data/config.ini"] = "new config";
  Prepare(old_version, new_version);
  const std::string fragment = program_ + "/updatesoftranddict/.partial/app.bin";
  std::uintmax_t kept = 0;
  {
    BackgroundProcess run(Arguments(), {{"PATH", "/nonexistent"}});
    ASSERT_TRUE(WaitUntil(run, [&] {
      std::error_code ec;
      return fs::file_size(fragment, ec) >= (2u << 20) && !ec;
    })) << run.Output();
  }  // SIGKILL
  EXPECT_EQ(VersionIn(program_), old_version);
  EXPECT_TRUE(fs::exists(program_ + "/update.txt"));
  kept = fs::file_size(fragment);
  EXPECT_LT(kept, new_version.at("app.bin").size());
  EXPECT_TRUE(fs::exists(program_ + "/updatesoftranddict/.resume/app.bin"));

  const ProcessResult completion = RunUpdate();
  EXPECT_EQ(completion.exit_status, 0) << completion.out << completion.err;
  EXPECT_EQ(VersionIn(program_), WithUsersFile(new_version));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict"));
  const std::vector<std::string> answers = Answers(nginx_, "/app.bin");
  ASSERT_EQ(answers.size(), 2u);
  const std::size_t size = new_version.at("app.bin").size();
  EXPECT_EQ(answers[1], ranges ? "206 " + std::to_string(size - kept) : "200 " + std::to_string(size));
}

INSTANTIATE_TEST_SUITE_P(InstallSafetyE2e, KilledDownload, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ServerWithRanges" : "ServerWithoutRanges"; });

// Under a file-size limit smaller than one download (RLIMIT_FSIZE, set by
// prlimit for the child alone) the run ends with the failure question and
// the reason in its detail; the fragment is removed, the file that came
// whole stays staged, the program is untouched. Without the limit the next
// run completes, fetching only what it lacked.
TEST_F(InstallSafetyE2e, FileSizeLimitEndsWithItsReasonAndTheNextRunCompletes) {
  const Version old_version = OldVersion();
  Version new_version = OldVersion();
  new_version.erase("mine.cfg");
  new_version["app.bin"] = Bytes(3 << 20, 3);
  new_version["data/config.ini"] = "new config";
  Prepare(old_version, new_version);

  std::vector<std::string> limited = {"/usr/bin/prlimit", "--fsize=1048576", "--"};
  // The child gets the signal's default disposition, which ends a process
  // that writes past the limit: `update` itself must ignore it. (This
  // process may ignore it already: its own file calls do so.)
  ::signal(SIGXFSZ, SIG_DFL);
  if (UnderWine()) {
    // Linux ends a process that writes past the limit with SIGXFSZ unless it
    // ignores the signal; the Linux `update` does, Wine does not for the
    // Windows program it runs, so the test ignores it for Wine (an ignored
    // signal stays ignored across exec).
    limited = {"/bin/sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh", "/usr/bin/prlimit", "--fsize=1048576", "--"};
  }
  const ProcessResult failed = RunUpdate(limited);
  EXPECT_EQ(failed.exit_status, 1) << failed.out << failed.err;
  const std::optional<std::string> question = QuestionLine(failed.out);
  ASSERT_TRUE(question.has_value()) << failed.out;
  EXPECT_THAT(*question, HasSubstr(R"("text":"未更新缓存)"));
  // Wine turns EFBIG into a general failure (ERROR_GEN_FAILURE), where
  // Windows would say ERROR_FILE_TOO_LARGE or ERROR_DISK_FULL.
  EXPECT_THAT(*question,
              HasSubstr(UnderWine() ? "请求失败: 设备 I/O 错误: " : "请求失败: 文件太大,超出了允许的大小: "));
  EXPECT_THAT(*question, HasSubstr("app.bin\"}"));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/.partial/app.bin"));
  EXPECT_EQ(testing::ReadFile(program_ + "/updatesoftranddict/data/config.ini"), "new config");
  EXPECT_EQ(VersionIn(program_), old_version);
  EXPECT_TRUE(fs::exists(program_ + "/update.txt"));

  const ProcessResult completion = RunUpdate();
  EXPECT_EQ(completion.exit_status, 0) << completion.out << completion.err;
  EXPECT_EQ(VersionIn(program_), WithUsersFile(new_version));
  EXPECT_EQ(nginx_.Requests("/data/config.ini"), 1);
  EXPECT_EQ(nginx_.Requests("/app.bin"), 2);
}

}  // namespace
}  // namespace update
