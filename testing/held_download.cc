/*
 * Serves a folder over loopback HTTP and slows one file down until Release(). The held file is
 * sent by a content provider that asks Allowance() before each piece, and the wait in there sets
 * the pace. Release() and the destructor change a flag under mutex_ and wake that wait.
 */
#include "testing/held_download.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/files.h"

namespace update::testing {
namespace {

// 2 KiB every 100 ms is about 20 KiB a second, so a MiB takes 512 pieces or some 51 seconds.
constexpr std::size_t kDripBytes = 2 << 10;
constexpr auto kDripInterval = std::chrono::milliseconds(100);
constexpr std::size_t kReleasedPiece = 64 << 10;

}  // namespace

HeldDownloadServer::HeldDownloadServer(std::string folder, std::string held_name)
    : folder_(std::move(folder)), held_(std::string(1, '/').append(held_name)) {
  server_.Routes().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string path = folder_ + request.path;
    if (!std::filesystem::is_regular_file(path)) {
      response.status = 404;
      return;
    }
    // Shared because the content provider runs after this handler has returned, and its copy keeps
    // the bytes alive.
    auto bytes = std::make_shared<const std::string>(ReadFile(path));
    const char* type = request.path.ends_with(".html") ? "text/html" : "application/octet-stream";
    if (request.path != held_) {
      response.set_content(*bytes, type);
      return;
    }
    response.set_content_provider(bytes->size(), type,
                                  [this, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    const std::size_t allowed = Allowance();
                                    // Returning false makes httplib give up the transfer.
                                    if (allowed == 0) return false;
                                    return sink.write(bytes->data() + offset, std::min(length, allowed));
                                  });
  });
}

HeldDownloadServer::~HeldDownloadServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void HeldDownloadServer::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

std::size_t HeldDownloadServer::Allowance() {
  std::unique_lock lock(mutex_);
  // Normally runs into its time limit, after which one more small piece may go.
  if (!released_) changed_.wait_for(lock, kDripInterval, [this] { return released_ || stopping_; });
  if (stopping_) return 0;
  return released_ ? kReleasedPiece : kDripBytes;
}

}  // namespace update::testing
