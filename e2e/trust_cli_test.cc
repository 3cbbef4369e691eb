// End-to-end checks of the built `update` as scripts start it: how update.txt
// is read, what the maker refuses, what reaches stdout, one run at a time per
// folder, and the command line's exit codes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Lines;
using testing::NginxServer;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempFolder;

namespace fs = std::filesystem;

// Runs the built program as child processes on temporary folders, mostly against a local nginx,
// and checks exit status, both output streams and the files left behind. The fixture holds an old
// program folder and a newer site; a test publishes the site, writes update.txt with the
// manifest's address, then starts the run. JsonReader judges whether stdout lines are JSON, and
// HeldFolder plays a competing run by taking the folder's lock. This text is what a run must say
// when it finds that lock taken, and it is compared both bare and inside a JSON message.
const std::string kBusy = "另一个更新程序正在此文件夹中运行,请稍后再试";

// A strict reader of one JSON value: enough to tell whether a line is JSON.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  // Reads one value and demands that nothing but white space follows. For {"a":1} trailing, the
  // value ends at 7 and the space moves at_ to 8, short of the size 16, so the answer is false.
  // The first check turns away arrays and bare values such as [1]. at_ is not rewound, so a reader
  // serves for one call.
  bool WholeObject() {
    Space();
    if (Peek() != '{' || !Value()) return false;
    Space();
    return at_ == s_.size();
  }

 private:
  // The end of the text reads as '\0', which no rule below accepts, so callers need no bounds
  // check of their own.
  char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n')) ++at_;
  }
  bool Literal(const std::string& word) {
    if (s_.compare(at_, word.size(), word) != 0) return false;
    at_ += word.size();
    return true;
  }
  // Expects at_ on the opening quote and on success leaves it just past the closing one. Text that
  // ends before a closing quote falls out of the loop and fails.
  bool String() {
    if (Peek() != '"') return false;
    for (++at_; at_ < s_.size(); ++at_) {
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
      // would fail the control character test below.
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        if (Peek() == 'u') {
          for (int i = 0; i < 4; ++i) {
            // Reading at s_.size() is allowed and gives '\0', which is no hex digit, so a cut-off
            // escape returns here before the index can go further.
            if (!std::isxdigit(static_cast<unsigned char>(s_[++at_]))) return false;
          }
        } else if (std::string("\"\\/bfnrt").find(Peek()) == std::string::npos || Peek() == '\0') {
          return false;
        }
      }
    }
    return false;
  }
  // Takes the longest run of number characters and asks that it is not empty and ends in a digit.
  // -2.5e3 passes on its final 3; in {"a":} the run is empty, so at_ equals from and the value is
  // refused. That same comparison keeps at_ - 1 from reaching before the run.
  bool Number() {
    const std::size_t from = at_;
    if (Peek() == '-') ++at_;
    while (std::isdigit(static_cast<unsigned char>(Peek())) || Peek() == '.' || Peek() == 'e' || Peek() == 'E' ||
           Peek() == '+' || Peek() == '-') {
      ++at_;
    }
    return at_ > from && std::isdigit(static_cast<unsigned char>(s_[at_ - 1]));
  }
  // Reads objects and arrays alike, with at_ on the opening bracket; keyed adds the demand for a
  // string and a colon before the value. It recurses through Value() for nested content.
  bool Members(char close, bool keyed) {
    ++at_;
    Space();
    if (Peek() == close) return ++at_, true;
    while (true) {
      Space();
      if (keyed) {
        if (!String()) return false;
        Space();
        if (Peek() != ':') return false;
        ++at_;
      }
      if (!Value()) return false;
      Space();
      if (Peek() == close) return ++at_, true;
      if (Peek() != ',') return false;
      // After a comma the loop insists on another member, so a trailing comma as in [1,] fails.
      ++at_;
    }
  }
  bool Value() {
    Space();
    switch (Peek()) {
      case '{': return Members('}', true);
      case '[': return Members(']', false);
      case '"': return String();
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      // Also reached at the end of the text and on stray characters, where Number() finds nothing
      // to take and returns false.
      default: return Number();
    }
  }

  // A reference, so the text must outlive the reader. A temporary built from a literal lasts to
  // the end of the full expression, which is enough for JsonReader(junk).WholeObject().
  const std::string& s_;
  std::size_t at_ = 0;
};

TEST(TrustCliJsonReader, TellsJsonFromOtherLines) {
  EXPECT_TRUE(JsonReader(R"({"event":"end","exit":1})").WholeObject());
  EXPECT_TRUE(JsonReader(R"({"a":[1,-2.5e3,"x\"\u00e9"],"b":{"c":null,"d":true}})").WholeObject());
  // The plain words, the empty text and the array fail at the opening brace check; the others fail
  // on trailing text, a missing value and a raw control byte inside a string.
  for (const char* junk : {"opener says hello", "{\"a\":1} trailing", "{\"a\":}", "", "[1]", "{\"a\":\"\x01\"}"}) {
    EXPECT_FALSE(JsonReader(junk).WholeObject()) << junk;
  }
}

// Lists files and folders at every depth by relative name; contents are not looked at. Directory
// iteration has no fixed order, so the names are sorted to make two listings comparable.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A program folder at version 1.0 and a site that publishes version 1.2.
class TrustCliE2e : public ::testing::Test {
 protected:
  TrustCliE2e() {
    // app.bin exists on both sides and more.txt only on the site, so an update has one file to
    // replace and one to add.
    testing::WriteFile(program_ + "/app.bin", "version 1.0");
    testing::WriteFile(site_ + "/app.bin", "version 1.2");
    testing::WriteFile(site_ + "/data/more.txt", "more of 1.2");
  }
  // Call this once the site holds its files and before starting a run. A test that wants a
  // download to fail changes the site afterwards, when the manifest is already written.
  void Publish(const std::string& patchurl = "http://example.com/patch.zip") {
    ManifestSource header;
    header.version = u"1";
    header.title = u"更新为1.2版本";
    header.patchurl = FromUtf8(patchurl);
    header.auto_ = u"yes";
    testing::PublishFolder(CorePath(site_), FromUtf8(nginx_.Url("")), header);
  }
  // The default PATH leads nowhere, so a run that tries to open an address cannot find the
  // machine's real opener by name. Tests that want an opener pass their own PATH.
  ProcessResult Run(const std::vector<std::string>& extra,
                    const std::vector<std::pair<std::string, std::string>>& env = {{"PATH", "/nonexistent"}}) {
    std::vector<std::string> argv = {testing::UpdateBinary(), "--program-folder", program_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv, false, env);
  }

  // Members are built in this order and destroyed in reverse: the paths need work_, nginx_ needs
  // the paths, and the server object goes before the folder it serves.
  TempFolder work_;
  const std::string program_ = work_.Native() + "/app";
  const std::string site_ = work_.Native() + "/site";
  // The inner parentheses make this a comma operator: the site folder is created first, its result
  // is dropped, and site_ alone is passed to the server.
  NginxServer nginx_{(fs::create_directories(work_.Native() + "/site"), site_)};
};

// update.txt as editors and shells write it: every line ending is an ending.
TEST_F(TrustCliE2e, UpdateTxtWithAnyLineEndingRunsTheUpdate) {
  Publish();
  const std::string address = nginx_.Url("/upinfor.html");
  const std::string base = nginx_.Url("/");
  struct Case {
    const char* name;
    std::string update_txt;
  };
  // The "two lf lines" case splits the address between its base and the file name; it must lead to
  // the same update as the address on one line.
  for (const Case& c : {Case{"echo", address + "\n"}, Case{"windows", address + "\r\n"}, Case{"mac", address + "\r"},
                        Case{"two lf lines", base + "\nupinfor.html\n"}, Case{"blank lines", "\n" + address + "\n\n"}}) {
    // The case before left version 1.2 here. Going back to 1.0 makes each case prove its own
    // update.
    testing::WriteFile(program_ + "/app.bin", "version 1.0");
    testing::WriteFile(program_ + "/update.txt", c.update_txt);
    const ProcessResult run = Run({"--json", "--answer", "yes"});
    EXPECT_EQ(run.exit_status, 0) << c.name << "\n" << run.out << run.err;
    EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.2") << c.name;
    EXPECT_EQ(testing::ReadFile(program_ + "/data/more.txt"), "more of 1.2") << c.name;
    // A completed update removes update.txt, which is why the loop writes it anew for each case.
    EXPECT_FALSE(fs::exists(program_ + "/update.txt")) << c.name;
  }
  // No request went out with a line feed in its address.
  for (const std::string& line : nginx_.AccessLog()) EXPECT_THAT(line, Not(HasSubstr("%0A"))) << line;
}

// An opener that talks on both streams and leaves a mark that it ran.
std::string WriteTalkativeOpener(const std::string& bin, const std::string& marker) {
  // The marker receives the opener's first argument without a line end, so a test can compare the
  // file with the address directly.
  testing::WriteFile(bin + "/xdg-open",
                     "#!/bin/sh\n"
                     "echo 'opener on stdout'\n"
                     "echo 'opener on stderr' >&2\n"
                     "printf '%s' \"$1\" > '" + marker + "'\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  return bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
}

TEST_F(TrustCliE2e, OpenerOutputNeverReachesTheJsonStream) {
  Publish("http://example.com/patch.zip");
  // Removed only after Publish(), so the manifest still lists the file and the run asks for
  // something the server no longer has.
  fs::remove(site_ + "/app.bin");  // the download fails: the failure question, answered no, opens patchurl
  testing::WriteFile(program_ + "/update.txt", nginx_.Url("/upinfor.html") + "\r\n");
  const std::string marker = work_.Native() + "/opened";
  const std::string path = WriteTalkativeOpener(work_.Native() + "/bin", marker);

  const ProcessResult run = Run({"--json", "--answer", "no"}, {{"PATH", path}});
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  ASSERT_FALSE(Lines(run.out).empty());
  // Checking each line catches foreign text wherever it lands: "opener on stdout" does not start
  // with a brace and would fail.
  for (const std::string& line : Lines(run.out)) EXPECT_TRUE(JsonReader(line).WholeObject()) << line;
  EXPECT_THAT(Lines(run.out), ::testing::Contains(R"({"event":"open","target":"http://example.com/patch.zip"})"));
  EXPECT_EQ(Lines(run.out).back(), R"({"event":"end","exit":1})");
  EXPECT_THAT(run.err, Not(HasSubstr("opener on")));

  // The opener runs on after we end; give it time to leave its mark.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testing::ReadFile(marker), "http://example.com/patch.zip");
}

// The folder lock taken as another run would take it.
class HeldFolder {
 public:
  // flock belongs to the open file description, so a child that opens the folder itself meets a
  // conflict. O_CLOEXEC keeps this descriptor out of the started programs, where it would prolong
  // the lock, and LOCK_NB makes a taken lock an error at once instead of a hanging test.
  explicit HeldFolder(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + folder);
  }
  // A copy would close the same descriptor twice and could drop the lock early.
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  // Closing the only descriptor of this open releases the lock, so no explicit unlock is needed.
  ~HeldFolder() { ::close(fd_); }

 private:
  int fd_;
};

TEST_F(TrustCliE2e, SecondRunInAFolderEndsAndWritesNothing) {
  Publish();
  testing::WriteFile(program_ + "/update.txt", nginx_.Url("/upinfor.html") + "\r\n");
  // Gives the two make cases something to publish, so the held lock is what stops them.
  testing::WriteFile(program_ + "/放要更新的文件/new.bin", "to publish");
  const auto before = Files(program_);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> out;  // stdout lines
    // False means stderr is not checked, not that it must be empty.
    bool said_on_stderr;
  };
  const std::string json_message = R"({"event":"message","text":")" + kBusy + "\"}";
  const std::string json_end = R"({"event":"end","exit":1})";
  {
    // The enclosing block limits the lock's life: it is released before the last run of this test,
    // which needs the folder free.
    const HeldFolder held(program_);
    for (const Case& c : {Case{"json", {"--json", "--answer", "yes"}, {json_message, json_end}, true},
                          Case{"terminal", {"--headless", "--answer", "yes"}, {}, true},
                          Case{"make", {"--make", "--json", "--url", "http://h/"}, {json_message, json_end}, false},
                          Case{"make in terminal", {"--make", "--url", "http://h/"}, {kBusy}, false}}) {
      const ProcessResult run = Run(c.args);
      EXPECT_EQ(run.exit_status, 1) << c.name << "\n" << run.out << run.err;
      EXPECT_EQ(Lines(run.out), c.out) << c.name;
      if (c.said_on_stderr) {
        EXPECT_THAT(run.err, HasSubstr(kBusy)) << c.name;
      }
      // A staging folder, a manifest page or a removed update.txt would show up as a changed list
      // of names.
      EXPECT_EQ(Files(program_), before) << c.name;
    }
    // An empty log shows that the refused runs gave up before asking even for the manifest.
    EXPECT_EQ(nginx_.AccessLog().size(), 0u);
  }
  // Once the other run has ended, the next run goes ahead.
  const ProcessResult run = Run({"--json", "--answer", "yes"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.2");
}

TEST(TrustCliLock, RunBusyDownloadingHoldsTheFolder) {
  TempFolder work;
  const std::string program = work.Native() + "/app";
  const std::string site = work.Native() + "/site";
  // 4 MiB at 256 KiB a second takes about 16 seconds over one connection, which leaves room for
  // the second run to start and be refused meanwhile.
  testing::WriteFile(site + "/big.bin", std::string(4 << 20, 'x'));
  NginxServer slow(site, "limit_rate 256k;");
  ManifestSource header;
  header.patchurl = u"http://example.com/patch.zip";
  header.auto_ = u"yes";
  testing::PublishFolder(CorePath(site), FromUtf8(slow.Url("")), header);
  testing::WriteFile(program + "/update.txt", slow.Url("/upinfor.html") + "\r\n");

  // Declared after the server and the work folder, so it is destroyed before both.
  testing::BackgroundProcess first({testing::UpdateBinary(), "--json", "--answer", "yes", "--program-folder", program},
                                   {{"PATH", "/nonexistent"}});
  // The first run is downloading once its staging folder is there.
  for (int i = 0; i < 200 && !fs::exists(program + "/updatesoftranddict"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(program + "/updatesoftranddict")) << first.Output();
  // If the first run had already ended, the lock would be free and the second run would update
  // normally, so the test stops here instead of giving misleading failures.
  ASSERT_TRUE(first.Running()) << first.Output();

  const ProcessResult second = RunProcess({testing::UpdateBinary(), "--json", "--answer", "yes", "--program-folder", program},
                                          false, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(second.exit_status, 1) << second.out << second.err;
  EXPECT_THAT(Lines(second.out),
              ElementsAre(R"({"event":"message","text":")" + kBusy + "\"}", R"({"event":"end","exit":1})"));
  // The second run fetched nothing: one manifest request, from the first.
  EXPECT_EQ(slow.Requests("/upinfor.html"), 1);
  EXPECT_TRUE(first.Running()) << "the first run must still hold the folder; make the download slower";
}

// Wrong command lines: exit 2, the reason on stderr, nothing on stdout.
TEST(TrustCliCommandLine, WrongLinesExitTwoWithOneLineAndAHint) {
  TempFolder dir;
  testing::WriteFile(dir.Native() + "/file.txt", "x");
  struct Case {
    std::vector<std::string> args;
    // Matched as a part of the first stderr line, so a case may give the full reason or just its
    // telling words.
    std::string reason;
  };
  for (const Case& c :
       {Case{{"--program-folder", dir.Native() + "/missing", "--json"}, "--program-folder " + dir.Native() + "/missing: no such folder"},
        Case{{"--program-folder", dir.Native() + "/missing", "--headless"}, "no such folder"},
        Case{{"--make", "--program-folder", dir.Native() + "/missing", "--url", "http://h/"}, "no such folder"},
        Case{{"--program-folder", dir.Native() + "/file.txt"}, "is not a folder"},
        Case{{"--make", "--program-folder", dir.Native()}, "--make needs --url BASE"},
        Case{{"--x"}, "unknown option --x"},
        Case{{"-x"}, "unknown option -x"}}) {
    std::vector<std::string> argv = {testing::UpdateBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exit_status, 2) << c.reason << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.reason;
    const auto lines = Lines(run.err);
    // An ASSERT, because lines[0] and lines[1] are indexed next and would be out of range on
    // shorter output.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_THAT(lines[0], ::testing::StartsWith("update: ")) << c.reason;
    EXPECT_THAT(lines[0], HasSubstr(c.reason));
    EXPECT_EQ(lines[1], "Try 'update --help'.");
  }
  // A refused command line must not create the folder it names, nor the maker's source folder
  // inside one that exists.
  EXPECT_FALSE(fs::exists(dir.Native() + "/missing"));
  EXPECT_FALSE(fs::exists(dir.Native() + "/放要更新的文件"));
}

TEST(TrustCliCommandLine, ShortHelpIsHelp) {
  const ProcessResult help = RunProcess({testing::UpdateBinary(), "--help"});
  const ProcessResult short_help = RunProcess({testing::UpdateBinary(), "-h"});
  EXPECT_EQ(short_help.exit_status, 0);
  EXPECT_EQ(short_help.out, help.out);
  // Equality alone would also hold if both options printed the same wrong text, so one known usage
  // line is checked as well.
  EXPECT_THAT(short_help.out, HasSubstr("update --make --url BASE"));
}

// A display that is named but does not answer: the terminal face runs.
TEST(TrustCliCommandLine, DisplayThatCannotBeOpenedFallsBackToTheTerminal) {
  TempFolder dir;
  // Both variables are set, so the result does not hang on whatever display the machine running
  // the tests has.
  const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", ""}};
  const ProcessResult none = RunProcess({testing::UpdateBinary(), "--program-folder", dir.Native()}, false, env);
  EXPECT_EQ(none.exit_status, 3) << none.err;
  EXPECT_EQ(none.out, "无更新\n");

  // The address points at loopback port 1, where no server is expected, so the run gets past
  // reading update.txt and fails on the fetch. The --answer option settles the question in
  // advance, so the run need not wait for typed input.
  testing::WriteFile(dir.Native() + "/update.txt", "http://127.0.0.1:1/upinfor.html\n");
  const ProcessResult failed =
      RunProcess({testing::UpdateBinary(), "--program-folder", dir.Native(), "--answer", "yes"}, false, env);
  EXPECT_EQ(failed.exit_status, 1) << failed.err;
  EXPECT_THAT(failed.out, HasSubstr("更新异常:"));

  // The maker has no terminal face to fall back to: it must end with 1 and say why on stderr.
  const ProcessResult maker = RunProcess({testing::UpdateBinary(), "--maker", "--program-folder", dir.Native()}, false, env);
  EXPECT_EQ(maker.exit_status, 1);
  EXPECT_THAT(maker.err, HasSubstr("needs a display"));
}

// A name the page cannot hold ends the make, naming the file; no page.
TEST(TrustCliMake, NameGbkCannotHoldFailsWithoutAPage) {
  TempFolder work;
  const std::string source = work.Native() + "/放要更新的文件";
  // A name that GBK can hold sits beside one with an emoji, which it cannot, so a single bad name
  // must fail the whole make.
  testing::WriteFile(source + "/ok.txt", "fine");
  testing::WriteFile(source + "/sub/naïve😀.txt", "not for GBK");
  for (const bool json : {true, false}) {
    std::vector<std::string> argv = {testing::UpdateBinary(), "--make", "--url", "http://h/app", "--program-folder", work.Native()};
    if (json) argv.push_back("--json");
    const ProcessResult make = RunProcess(argv);
    EXPECT_EQ(make.exit_status, 1) << make.out << make.err;
    EXPECT_THAT(make.out, HasSubstr("制作失败: "));
    // The path is searched for as raw UTF-8 in both forms of output, so the JSON writer must leave
    // such characters unescaped.
    EXPECT_THAT(make.out, HasSubstr(source + "/sub/naïve😀.txt"));
    EXPECT_THAT(make.out, Not(HasSubstr("完毕")));
    if (json) {
      EXPECT_EQ(Lines(make.out).back(), R"({"event":"end","exit":1})");
    }
    // Checked inside the loop, so the second run also starts from a folder without a page.
    EXPECT_FALSE(fs::exists(source + "/upinfor.html"));
  }
}

}  // namespace
}  // namespace update
