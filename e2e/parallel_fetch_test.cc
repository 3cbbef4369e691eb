// `update --json` fetching ahead on several connections from a server that
// answers the first files late, so that later files arrive first: the run
// shows, asks, stages and installs what a run on one connection does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/loopback_http.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

using ::testing::HasSubstr;
using testing::Lines;
using testing::ProcessResult;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Compares complete runs of the update binary against a loopback server whose answers the fixture
// controls. The constructor publishes ten files with --make and reads the page back, so that the
// late paths and the broken one are picked by page order. RunUpdate then runs the binary on a
// program folder while Serve and HoldBack answer its requests, swapping bytes, delaying them and
// counting delays that overlap. The tests compare the events of the runs and check the folders
// left behind; Mend has to come between a run meant to fail and one meant to complete.
const std::string kPatchUrl = "http://example.com/patch.zip";

// The lines of the event kinds this test knows, in order; kinds added
// later (a download's progress, say) are left out.
std::vector<std::string> KnownEvents(const std::string& out) {
  static const std::set<std::string> known = {"caption", "label", "message", "question", "open", "end"};
  std::vector<std::string> events;
  for (const std::string& line : Lines(out)) {
    const std::string prefix = R"({"event":")";
    // rfind with position 0 matches at the start of the line or not at all, so this is a "starts
    // with" test.
    if (line.rfind(prefix, 0) != 0) continue;
    // The kind runs from the end of the prefix to the next quote: in {"event":"end","exit":0} the
    // prefix is 10 characters, the quote is at 13, and the 3 characters between are "end".
    const std::string kind = line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());
    if (known.count(kind)) events.push_back(line);
  }
  return events;
}

struct Outcome {
  ProcessResult result;
  int most_delayed_at_once = 0;  // delayed requests the server held at one time
};

class ParallelFetchE2e : public ::testing::Test {
 protected:
  ParallelFetchE2e() {
    // Sizes differ so that no two files are alike.
    for (int i = 0; i < 5; ++i) {
      WriteFile(Source() + "/bin/tool" + std::to_string(i) + ".bin", Bytes(i, 20000 + 3000 * i));
      WriteFile(Source() + "/data/table" + std::to_string(i) + ".dat", Bytes(10 + i, 9000 + 700 * i));
    }
    server_.Routes().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    const ProcessResult make =
        testing::RunProcess({binary_, "--make", "--json", "--program-folder", work_.Native() + "/maintainer", "--url",
                             server_.Url(""), "--patchurl", kPatchUrl});
    EXPECT_EQ(make.exit_status, 0) << make.out << make.err;
    // The order is read from the page, not assumed from the names, because the delays and the
    // failure below depend on an entry's position.
    order_ = PathsInPageOrder();
    // The first two answer late, so the files after them come first; one
    // in the middle fails its checksum.
    delayed_ = {{order_.at(0), 500}, {order_.at(1), 300}};
    // With ten entries this is index 5, so it is not one of the two delayed paths and has entries
    // on both sides.
    broken_ = order_.at(order_.size() / 2);
  }

  std::string Source() const { return work_.Native() + "/maintainer/放要更新的文件"; }

  static std::string Bytes(int seed, std::size_t size) {
    std::string bytes(size, '\0');
    // Deterministic filler: the cast keeps the low 8 bits of the shifted product. For seed 1, byte
    // 0 comes from 2654435761 >> 11 = 1296111, whose low byte is 239. A seed shifts the same
    // sequence, so byte 0 of seed 1 is byte 1 of seed 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 11);
    return bytes;
  }

  // The served paths ("/bin/tool0.bin") of the page's entries, in its order.
  std::vector<std::string> PathsInPageOrder() const {
    const std::string page = ReadFile(Source() + "/upinfor.html");
    const std::string base = server_.Url("");
    std::vector<std::string> paths;
    // Moving past each opening tag makes the next search find the following entry. Cutting off the
    // server's base leaves a path with its leading slash, the form that req.path has in Serve.
    for (std::size_t at = 0; (at = page.find("<url>", at)) != std::string::npos;) {
      at += 5;
      paths.push_back(page.substr(at + base.size(), page.find("</url>", at) - at - base.size()));
    }
    return paths;
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    std::string bytes = ReadFile(Source() + req.path);
    int delay_ms = 0;
    {
      // Requests can be answered on several threads at once, and Mend changes broken_served_ from
      // the test's thread. The lock ends with this block, so no delay is slept under it.
      std::lock_guard lock(mutex_);
      if (req.path == broken_ && broken_served_) bytes = "not the published bytes of " + req.path;
      if (delayed_.count(req.path)) delay_ms = delayed_.at(req.path);
    }
    // The provider is called after Serve has returned, so the body is shared with the lambda
    // instead of living on the stack.
    auto body = std::make_shared<std::string>(std::move(bytes));
    res.set_content_provider(body->size(), "application/octet-stream",
                             [this, body, delay_ms](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // A body may go out in several calls; testing for offset 0 delays
                               // it once, not at each piece.
                               if (offset == 0 && delay_ms > 0) HoldBack(delay_ms);
                               return sink.write(body->data() + offset, length);
                             });
  }

  void HoldBack(int delay_ms) {
    const int now = ++delayed_in_flight_;
    int most = most_delayed_at_once_.load();
    // Raises the maximum without a lock. When another thread got in first, the failed exchange
    // reloads most: with now 2 and most found to be 3, the loop ends and the 3 stays.
    while (now > most && !most_delayed_at_once_.compare_exchange_weak(most, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    --delayed_in_flight_;
  }

  void Mend() {
    std::lock_guard lock(mutex_);
    broken_served_ = false;
  }

  // A fresh program folder whose update.txt names the page.
  std::string NewProgramFolder(const std::string& name) {
    const std::string folder = work_.Native() + "/" + name;
    WriteFile(folder + "/update.txt", server_.Url("/upinfor.html") + "\r\n");
    return folder;
  }

  // connections 0: the default.
  Outcome RunUpdate(const std::string& folder, const std::string& answer, int connections) {
    std::vector<std::string> argv = {binary_, "--json", "--program-folder", folder, "--answer", answer};
    if (connections) argv.insert(argv.end(), {"--connections", std::to_string(connections)});
    // Reset for each run, so the figure belongs to this run alone; runs must therefore not overlap
    // within a test.
    most_delayed_at_once_ = 0;
    Outcome run;
    // No opener on the PATH: an "open" is reported, no browser starts.
    run.result = testing::RunProcess(argv, false, {{"PATH", "/nonexistent"}});
    run.most_delayed_at_once = most_delayed_at_once_.load();
    return run;
  }

  std::string Published(const std::string& path) const { return ReadFile(Source() + path); }

  // The staged files (not the temporary ones), each checked to hold its
  // published bytes; their served paths.
  std::set<std::string> StagedWhole(const std::string& folder) const {
    const std::filesystem::path staging = folder + "/updatesoftranddict";
    std::set<std::string> staged;
    // A recursive iterator throws on a folder that does not exist; without staging the answer is
    // an empty set.
    if (!std::filesystem::exists(staging)) return staged;
    for (auto it = std::filesystem::recursive_directory_iterator(staging); it != decltype(it)(); ++it) {
      const std::string name = it->path().filename().string();
      if (it.depth() == 0 && (name == ".partial" || name == ".resume")) {
        // Without this the next step of the iterator would descend into the folder and check
        // unfinished files as if they were whole. The two names are skipped just at the top level.
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      std::string path = "/";
      // The leading slash and generic separators give the spelling used in order_, such as
      // "/bin/tool0.bin", so the results can be looked up there.
      path += it->path().lexically_relative(staging).generic_string();
      EXPECT_EQ(ReadFile(it->path().string()), Published(path)) << "staged " << path << " is not whole";
      staged.insert(path);
    }
    return staged;
  }

  void ExpectNothingInstalled(const std::string& folder) const {
    // NewProgramFolder puts nothing but update.txt in the folder, so a published path found here
    // could only come from an install.
    for (const std::string& path : order_) EXPECT_FALSE(std::filesystem::exists(folder + path)) << path;
    EXPECT_TRUE(std::filesystem::exists(folder + "/update.txt"));
  }

  void ExpectEverythingInstalled(const std::string& folder) const {
    for (const std::string& path : order_) EXPECT_EQ(ReadFile(folder + path), Published(path)) << path;
    EXPECT_FALSE(std::filesystem::exists(folder + "/update.txt"));
  }

  TempFolder work_;
  testing::LoopbackHttpServer server_;
  std::string binary_ = testing::UpdateBinary();
  std::vector<std::string> order_;
  // Guards what Serve looks up while a run is going on; order_ and broken_ keep the values the
  // constructor gave them.
  std::mutex mutex_;
  std::map<std::string, int> delayed_;  // path -> milliseconds late
  std::string broken_;
  bool broken_served_ = true;
  std::atomic<int> delayed_in_flight_{0};
  std::atomic<int> most_delayed_at_once_{0};
};

TEST_F(ParallelFetchE2e, EntryFailingInTheMiddleShowsTheSameEventsOnOneOrManyConnections) {
  struct Case {
    const char* answer;
    bool opens_patch;
  };
  for (const Case& c : {Case{"yes", false}, Case{"no", true}}) {
    SCOPED_TRACE(std::string("--answer ") + c.answer);
    // Separate folders keep files staged by one run from being found by the other.
    const std::string one = NewProgramFolder(std::string("one-") + c.answer);
    const std::string many = NewProgramFolder(std::string("many-") + c.answer);
    const Outcome sequential = RunUpdate(one, c.answer, 1);
    const Outcome parallel = RunUpdate(many, c.answer, 0);

    EXPECT_EQ(sequential.result.exit_status, 1) << sequential.result.out << sequential.result.err;
    EXPECT_EQ(parallel.result.exit_status, 1) << parallel.result.out << parallel.result.err;
    EXPECT_EQ(KnownEvents(parallel.result.out), KnownEvents(sequential.result.out));
    // The run ends at the failing entry, naming it.
    const std::vector<std::string> events = KnownEvents(parallel.result.out);
    const auto question = std::find_if(events.begin(), events.end(), [](const std::string& line) {
      return line.rfind(R"({"event":"question")", 0) == 0;
    });
    ASSERT_NE(question, events.end()) << parallel.result.out;
    // The text must hold the bare file name followed by a colon: for "/bin/tool2.bin" that is
    // "tool2.bin: ".
    EXPECT_THAT(*question, HasSubstr(broken_.substr(broken_.rfind('/') + 1) + ": "));
    const std::string open = R"({"event":"open","target":")" + kPatchUrl + "\"}";
    EXPECT_EQ(std::count(events.begin(), events.end(), open), c.opens_patch ? 1 : 0);

    EXPECT_LE(sequential.most_delayed_at_once, 1);
    // Shows that requests really overlapped; without it, equal events would also pass if the
    // default run fetched one file at a time. The second request has to begin its delay within the
    // 500 ms of the first.
    EXPECT_GE(parallel.most_delayed_at_once, 2);

    for (const std::string& folder : {one, many}) {
      SCOPED_TRACE(folder);
      ExpectNothingInstalled(folder);
      const std::set<std::string> staged = StagedWhole(folder);
      // Everything before the failing entry is staged; the failing one is not.
      for (std::size_t i = 0; order_[i] != broken_; ++i) EXPECT_TRUE(staged.count(order_[i])) << order_[i];
      EXPECT_FALSE(staged.count(broken_));
    }
  }
}

TEST_F(ParallelFetchE2e, MendedEntryCompletesTheParallelFolderAsAFreshSequentialRun) {
  const std::string many = NewProgramFolder("many");
  // This failing run is the setup: it leaves the folder with update.txt and the files staged so
  // far, and the next run on it starts from there.
  EXPECT_EQ(RunUpdate(many, "yes", 0).result.exit_status, 1);
  Mend();
  const Outcome resumed = RunUpdate(many, "yes", 0);
  // Runs after Mend too, so it gets the published bytes and serves as the reference for the
  // resumed run.
  const Outcome sequential = RunUpdate(NewProgramFolder("one"), "yes", 1);

  EXPECT_EQ(resumed.result.exit_status, 0) << resumed.result.out << resumed.result.err;
  EXPECT_EQ(sequential.result.exit_status, 0) << sequential.result.out << sequential.result.err;
  // Starting with files already staged must not show in these events: the resumed run reports the
  // same lines as one that began with an empty folder.
  EXPECT_EQ(KnownEvents(resumed.result.out), KnownEvents(sequential.result.out));
  ExpectEverythingInstalled(many);
  ExpectEverythingInstalled(work_.Native() + "/one");
}

}  // namespace
}  // namespace update
