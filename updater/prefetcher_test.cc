// The run fixture first: it brings the HTTP server's header before ours.
#include "updater/update_run_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/files/file_system.h"
#include "updater/prefetcher.h"

namespace update::run_test {
namespace {

using ::testing::ElementsAre;

UpdateEntry Placed(std::u16string path, std::u16string name, std::u16string downname) {
  UpdateEntry entry;
  entry.path = std::move(path);
  entry.name = std::move(name);
  entry.downname = std::move(downname);
  return entry;
}

// Entries that share a place keep their order: their ticks fetch them.
TEST(EntriesFetchedAhead, OnlyEntriesWhosePlacesNoOtherEntryShares) {
  struct Case {
    const char* what;
    std::vector<UpdateEntry> entries;
    std::vector<bool> taken;
  };
  const std::vector<Case> cases = {
      {"apart", {Placed(u"", u"a", u"a.tmp"), Placed(u"\\d", u"a", u"a.tmp"), Placed(u"", u"b", u"b.tmp")},
       {true, true, true}},
      {"same file", {Placed(u"", u"a", u"a.tmp"), Placed(u"", u"b", u"b.tmp"), Placed(u"", u"a", u"c.tmp")},
       {false, true, false}},
      {"letter case", {Placed(u"\\D", u"A", u"1"), Placed(u"\\d", u"a", u"2")}, {false, false}},
      {"doubled backslash", {Placed(u"\\d", u"a", u"1"), Placed(u"\\\\d", u"a", u"2")}, {false, false}},
      {"a name that is another's download name",
       {Placed(u"", u"a", u"x"), Placed(u"", u"x", u"y"), Placed(u"", u"z", u"z")},
       {false, false, true}},
      {"a name that is another's folder",
       {Placed(u"\\x\\y", u"b", u"b"), Placed(u"", u"x", u"x"), Placed(u"\\x", u"c", u"c"), Placed(u"\\z", u"d", u"d")},
       {false, false, false, true}},
      {"a download name that is a folder deeper down",
       {Placed(u"\\D", u"a", u"t"), Placed(u"\\d\\T\\e", u"b", u"b")}, {false, false}},
      {"entries sharing a folder", {Placed(u"\\d", u"a", u"a"), Placed(u"\\d", u"b", u"b")}, {true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(EntriesFetchedAhead(c.entries), c.taken) << c.what;
}

class SilentListener : public FetchListener {
 public:
  void DownloadBegins() override { ++begins; }
  void Received(std::uint64_t, std::optional<std::uint64_t>) override {}
  void DownloadEnds() override { ++ends; }
  int begins = 0;
  int ends = 0;
};

std::unique_ptr<httprequestagent> QuietAgent() {
  return std::make_unique<httprequestagent>([](std::int32_t) {});
}

// On one connection the fetches go in order, so the first that ends the run
// is the last one started; what it raised comes out at its own entry.
TEST(Prefetcher, StartsNothingBeyondAnEntryThatEndsTheRunAndRaisesAtItsEntry) {
  for (const bool raise : {false, true}) {
    std::mutex mutex;
    std::set<std::size_t> fetched;
    Prefetcher prefetcher(std::vector<bool>(6, true), 1, QuietAgent,
                          [&](std::size_t index, httprequestagent&, FetchListener& listener) {
                            {
                              const std::lock_guard lock(mutex);
                              fetched.insert(index);
                            }
                            listener.DownloadBegins();
                            listener.DownloadEnds();
                            if (index == 2 && raise) throw std::runtime_error("refused");
                            FetchOutcome outcome;
                            outcome.kind = index == 2 ? FetchOutcome::Kind::kBadChecksum : FetchOutcome::Kind::kStaged;
                            return outcome;
                          });
    SilentListener listener;
    EXPECT_EQ(prefetcher.Take(0, listener)->kind, FetchOutcome::Kind::kStaged);
    EXPECT_EQ(prefetcher.Take(1, listener)->kind, FetchOutcome::Kind::kStaged);
    if (raise) {
      EXPECT_THROW((void)prefetcher.Take(2, listener), std::runtime_error);
    } else {
      EXPECT_EQ(prefetcher.Take(2, listener)->kind, FetchOutcome::Kind::kBadChecksum);
    }
    EXPECT_EQ(listener.begins, 3);
    EXPECT_EQ(listener.ends, 3);
    prefetcher.Finish();
    EXPECT_EQ(fetched, (std::set<std::size_t>{0, 1, 2}));
    // Had the run gone on, the next entry would be its tick's own.
    EXPECT_FALSE(prefetcher.Take(3, listener).has_value());
  }
}

TEST(Prefetcher, LeavesEntriesNotTakenToTheirTicks) {
  std::mutex mutex;
  std::set<std::size_t> fetched;
  Prefetcher prefetcher({true, false, true}, 6, QuietAgent, [&](std::size_t index, httprequestagent&, FetchListener&) {
    const std::lock_guard lock(mutex);
    fetched.insert(index);
    return FetchOutcome{};
  });
  SilentListener listener;
  EXPECT_TRUE(prefetcher.Take(0, listener).has_value());
  EXPECT_FALSE(prefetcher.Take(1, listener).has_value());
  EXPECT_TRUE(prefetcher.Take(2, listener).has_value());
  prefetcher.Finish();
  EXPECT_EQ(fetched, (std::set<std::size_t>{0, 2}));
}

// Every staged file (the downloads' own folders left out) is whole: the
// bytes its entry stands for.
void ExpectStagedFilesWhole(const TempFolder& program, const std::map<std::u16string, std::string>& published) {
  for (const FolderItem& item : ListFolder(program / u"updatesoftranddict", Links::kDoNotFollow)) {
    if (item.is_folder) continue;
    const auto found = published.find(item.name);
    ASSERT_NE(found, published.end()) << ToUtf8(item.name);
    EXPECT_EQ(program.Read(u"updatesoftranddict\\" + item.name), found->second) << ToUtf8(item.name);
  }
}

// Downloads that finish out of order (the first ones answer late) and a
// failing entry in the middle: the run on six connections shows and asks
// exactly what the run on one shows and asks, at the same entry; whatever
// it fetched ahead is whole, nothing is installed, and the next run (the
// manifest mended) completes.
TEST_F(UpdateRun, FetchingAheadShowsAndAsksWhatOneConnectionDoes) {
  std::map<std::u16string, std::string> published;
  std::vector<UpdateEntry> entries;
  for (int i = 0; i < 9; ++i) {
    const std::u16string name = u"f" + FromUtf8(std::to_string(i)) + u".bin";
    published[name] = std::string(1000 + i * 3000, static_cast<char>('a' + i));
    entries.push_back(Publish(u"", name, published[name]));
  }
  delayed["up/f0.bin"] = 300;
  delayed["up/f1.bin"] = 200;
  entries[4].crc32 = u"00000000";
  PublishManifest(entries);

  TempFolder one_program;
  one_program.Write(u"update.txt", server.Url("/up/upinfor.html") + "\r\n");
  RecordingView one_view;
  MainWindow one{one_view, one_program.Path(), QuietAgent};
  one.SetConnections(1);
  EXPECT_EQ(RunToEnd(one, one_view), kExitFailed);
  EXPECT_EQ(most_delayed_in_flight, 1);

  window.SetConnections(6);
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(most_delayed_in_flight, 2);  // the late answers overlapped
  EXPECT_EQ(view.events, one_view.events);
  EXPECT_EQ(view.failure_details, one_view.failure_details);
  EXPECT_THAT(view.failure_details, ElementsAre("f4.bin: 应为 CRC-32 00000000,实际为 " + ToUtf8(CrcOf(published[u"f4.bin"]))));
  for (const auto& [name, bytes] : published) EXPECT_FALSE(PathExists(program / name)) << ToUtf8(name);
  for (const std::u16string name : {u"f0.bin", u"f1.bin", u"f2.bin", u"f3.bin"}) {
    EXPECT_EQ(program.Read(u"updatesoftranddict\\" + name), published[name]);
  }
  ExpectStagedFilesWhole(program, published);
  EXPECT_TRUE(PathExists(program / u"update.txt"));

  entries[4].crc32 = CrcOf(published[u"f4.bin"]);
  PublishManifest(entries);
  RecordingView next_view;
  MainWindow next{next_view, program.Path(), QuietAgent};
  EXPECT_EQ(RunToEnd(next, next_view), kExitCompleted);
  for (const auto& [name, bytes] : published) EXPECT_EQ(program.Read(name), bytes) << ToUtf8(name);
}

// One entry's file is another's folder: the run on six connections fails
// at the entry where the run on one connection fails.
TEST_F(UpdateRun, FileWhereAnotherEntryNeedsAFolderFailsWhereOneConnectionFails) {
  const std::vector<UpdateEntry> entries = {Publish(u"", u"x", "a file"), Publish(u"\\x", u"y.bin", "inside"),
                                            Publish(u"", u"z.bin", "z")};
  PublishManifest(entries);
  delayed["up/x"] = 300;  // fetched ahead, the folder would come first
  TempFolder one_program;
  one_program.Write(u"update.txt", server.Url("/up/upinfor.html") + "\r\n");
  RecordingView one_view;
  MainWindow one{one_view, one_program.Path(), QuietAgent};
  one.SetConnections(1);
  EXPECT_EQ(RunToEnd(one, one_view), kExitFailed);
  ASSERT_EQ(one_view.failure_details.size(), 1u);

  window.SetConnections(6);
  EXPECT_EQ(Run(), kExitFailed);
  EXPECT_EQ(view.failure_details.size(), 1u);
  // The same entry in both (the texts name each run's own folder).
  const auto last_file = [](const RecordingView& recorder) {
    std::string last;
    for (const std::string& event : recorder.events) {
      if (event.rfind("file:", 0) == 0) last = event;
    }
    return last;
  };
  EXPECT_EQ(last_file(one_view), "file:2/3");
  EXPECT_EQ(last_file(view), "file:2/3");
}

// A stop while downloads run on several connections: each ends at once,
// no partial download is left where a later run could mistake it, nothing
// is installed, and the next run completes.
TEST_F(UpdateRun, StoppedWhileFetchingAheadLeavesNoPartOfAnyDownload) {
  program.Write(u"app.exe", "old app");
  const std::string big(256 * 1024, 'n');
  std::vector<UpdateEntry> entries = {Publish(u"", u"app.exe", big)};
  for (int i = 0; i < 4; ++i) {
    const std::string name = "s" + std::to_string(i) + ".bin";
    entries.push_back(Publish(u"", FromUtf8(name), big));
    stalled.insert("up/" + name);
  }
  stalled.insert("up/app.exe");
  PublishManifest(entries);
  std::thread stopper;
  view.during_download = [&](std::uint64_t received) {
    if (received > 0 && !stopper.joinable()) stopper = std::thread([&] { window.RequestStop(); });
  };
  window.SetConnections(6);
  EXPECT_EQ(Run(), kExitFailed);
  stopper.join();
  EXPECT_THAT(Messages(), ElementsAre("end:1"));
  EXPECT_EQ(program.Read(u"app.exe"), "old app");
  for (const std::u16string name : {u"app.exe", u"s0.bin", u"s1.bin", u"s2.bin", u"s3.bin"}) {
    EXPECT_FALSE(PathExists(program / (u"updatesoftranddict\\" + name))) << ToUtf8(name);
    EXPECT_FALSE(PathExists(program / (u"updatesoftranddict\\.partial\\" + name))) << ToUtf8(name);
  }
  EXPECT_TRUE(PathExists(program / u"update.txt"));

  stalled.clear();
  RecordingView next_view;
  MainWindow next{next_view, program.Path(), QuietAgent};
  EXPECT_EQ(RunToEnd(next, next_view), kExitCompleted);
  EXPECT_EQ(program.Read(u"app.exe"), big);
}

}  // namespace
}  // namespace update::run_test
