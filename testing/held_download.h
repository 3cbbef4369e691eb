#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "testing/loopback_http.h"

namespace update::testing {

// A loopback web server of a folder in which one file comes slowly until the
// test lets it go, so that a window test can act mid-download without racing
// the download's end. While held, that file drips: a few bytes at a time,
// faster than any request's minimum speed (no time-out) and too slow to end
// within any of a test's waits (a MiB takes most of a minute). Release()
// sends the rest at once. Every other file is served whole, as the folder
// holds it when asked for.
class HeldDownloadServer {
 public:
  HeldDownloadServer(std::string folder, std::string held_name);
  HeldDownloadServer(const HeldDownloadServer&) = delete;
  HeldDownloadServer& operator=(const HeldDownloadServer&) = delete;
  ~HeldDownloadServer();

  [[nodiscard]] std::string Url(const std::string& path) const { return server_.Url(path); }
  void Release();

 private:
  // How much of the held file may go now; 0 when the server stops.
  std::size_t Allowance();

  const std::string folder_;
  const std::string held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool stopping_ = false;
  LoopbackHttpServer server_;  // last: stopped first, while the rest is there
};

}  // namespace update::testing
