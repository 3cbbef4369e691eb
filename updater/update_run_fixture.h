#pragma once

// The update run driven tick by tick against a real loopback server: the
// fixture the run tests of every platform share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "manifest/manifest.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "testing/loopback_http.h"
#include "testing/temp_folder.h"
#include "updater/main_window.h"

namespace update::run_test {

using testing::LoopbackHttpServer;
using testing::TempFolder;

// Records what the logic told the screen and keeps the timers' switches.
class RecordingView : public MainView {
 public:
  void SetCaption(const std::u16string& caption) override { Log("caption:" + ToUtf8(caption)); }
  void SetLabel(MainLabel label, const std::u16string& text) override {
    labels[label] = ToUtf8(text);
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
  void ShowDownload(const std::u16string&, std::uint64_t received, std::optional<std::uint64_t>) override {
    if (during_download) during_download(received);
  }
  void ShowFileProgress(std::int32_t number, std::int32_t count) override {
    Log("file:" + std::to_string(number) + "/" + std::to_string(count));
  }

  std::vector<std::string> events;
  std::vector<std::string> failure_details;
  std::map<MainLabel, std::string> labels;  // the last text of each
  bool timer1 = false;
  bool timer2 = false;
  bool answer_yes = true;
  std::function<void()> during_question;
  std::function<void(std::uint64_t)> during_download;

 private:
  void Log(std::string event) { events.push_back(std::move(event)); }
};

inline std::u16string CrcOf(const std::string& bytes) {
  TempFolder dir;
  return FileCRC32(dir.Write(u"f", bytes), 1024);
}

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string path = req.matches[1];
      if (before_serving) before_serving(path);
      std::lock_guard lock(mutex_);
      ++hits[path];
      queries.push_back(path + "?" + QueryOf(req));
      ranges.push_back(req.get_header_value("Range"));
      const auto it = served.find(path);
      if (it != served.end() && (cut_once.count(path) != 0 || stalled_once.count(path) != 0 || etagged.count(path) != 0)) {
        res.set_header("ETag", "\"v1\"");
      }
      if (it != served.end() && cut_once.erase(path) != 0) {
        ServeHalfThenClose(it->second, res);
      } else if (it != served.end() && (stalled_once.erase(path) != 0 || stalled.count(path) != 0)) {
        ServeHalfThenStall(it->second, res);
      } else if (it != served.end() && delayed.count(path) != 0) {
        ServeAfter(delayed[path], it->second, res);
      } else if (it == served.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
      } else {
        res.set_content(it->second, "application/octet-stream");
      }
    });
    program.Write(u"update.txt", server.Url("/up/upinfor.html") + "\r\n");
  }

  void TearDown() override { release_stalled = true; }

  // Sends the first half of `bytes`, then nothing until the test ends.
  void ServeHalfThenStall(const std::string& bytes, httplib::Response& res) {
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [this, &bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(bytes.data(), bytes.size() / 2);
                               while (!release_stalled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               return false;
                             });
  }

  // Sends `bytes` after a pause, without holding up other requests.
  void ServeAfter(int milliseconds, const std::string& bytes, httplib::Response& res) {
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [this, milliseconds, &bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 const int now = ++delayed_in_flight;
                                 for (int most = most_delayed_in_flight; now > most &&
                                      !most_delayed_in_flight.compare_exchange_weak(most, now);) {
                                 }
                                 std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                                 --delayed_in_flight;
                               }
                               return sink.write(bytes.data() + offset, bytes.size() - offset);
                             });
  }

  // Sends the first half of `bytes`, then ends the connection.
  static void ServeHalfThenClose(const std::string& bytes, httplib::Response& res) {
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [&bytes](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(bytes.data(), bytes.size() / 2);
                               return false;
                             });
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
  int Run() { return RunToEnd(window, view); }
  static int RunToEnd(MainWindow& run, const RecordingView& its_view) {
    run.Form_Load();
    for (int ticks = 0; !run.Ended() && ticks < 1000; ++ticks) {
      if (its_view.timer2) {
        run.Timer2_Timer();
      } else if (its_view.timer1) {
        run.Timer1_Timer();
      } else {
        break;
      }
    }
    return run.ExitStatus();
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
  std::set<std::string> stalled;  // served paths that stall at half, every time
  std::map<std::string, int> delayed;  // served paths answered after so many milliseconds
  std::atomic<int> delayed_in_flight{0};
  std::atomic<int> most_delayed_in_flight{0};  // of them at once
  // Served paths whose next answer ends at half; they carry an ETag, and
  // the server serves ranges of any path.
  std::set<std::string> cut_once;
  // Served paths whose next answer stalls at half; they carry an ETag.
  std::set<std::string> stalled_once;
  std::set<std::string> etagged;  // served paths that carry an ETag
  // Called with each request's path before it is answered, on the
  // server's thread; set before the run.
  std::function<void(const std::string&)> before_serving;
  std::vector<std::string> ranges;  // each request's Range header
  std::atomic<bool> release_stalled{false};
  std::vector<std::string> queries;
  LoopbackHttpServer server;  // before the window: its agent's connection closes first
  TempFolder program;
  RecordingView view;
  MainWindow window{view, program.Path(),
                    [] { return std::make_unique<httprequestagent>([](std::int32_t) {}); }};
};

inline const std::string kQuestionTail = ",重新运行update.exe,请选'是';手动下载更新包,请选'否';";

}  // namespace update::run_test
