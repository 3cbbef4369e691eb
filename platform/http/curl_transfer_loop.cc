#include "platform/http/curl_transfer_loop.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace update {
namespace {

// Connections kept open for later transfers: enough for the most a run opens
// at once over HTTP/1.1, and a few servers more.
constexpr long kKeptConnections = 32;
// How long the loop sleeps in the poll when nothing wakes it; curl's own
// timers (time-outs, progress) shorten it.
constexpr int kLongestPollMs = 1000;

struct Transfer {
  CURL* easy = nullptr;
  CURLcode result = CURLE_OK;
  bool done = false;
};

}  // namespace

struct CurlTransferLoop::State {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<Transfer*> arriving;  // waiting to join the multi handle
  bool running = false;             // a thread drives the multi handle
  std::thread thread;
  CURLM* multi = nullptr;

  // The thread's work: runs until no transfer is left, then lets a later
  // Perform start a thread again (no thread idles for the process's life).
  void Drive() {
    int active = 0;
    for (;;) {
      if (!TakeArriving(active)) return;
      int still_running = 0;
      curl_multi_perform(multi, &still_running);
      active -= EndFinished();
      if (active > 0) curl_multi_poll(multi, nullptr, 0, kLongestPollMs, nullptr);
    }
  }

  // Adds the transfers that arrived; false (and the thread is done) when
  // there is nothing to run.
  bool TakeArriving(int& active) {
    std::vector<Transfer*> taken;
    {
      const std::lock_guard lock(mutex);
      if (arriving.empty() && active == 0) {
        running = false;
        return false;
      }
      taken.swap(arriving);
    }
    for (Transfer* transfer : taken) {
      curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer);
      const CURLMcode added = curl_multi_add_handle(multi, transfer->easy);
      if (added != CURLM_OK) {
        Finish(transfer, added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
        continue;
      }
      ++active;
    }
    return true;
  }

  // Takes the finished transfers out of the multi handle and wakes their
  // callers; gives how many.
  int EndFinished() {
    int finished = 0;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
      curl_multi_remove_handle(multi, easy);
      Finish(transfer, result);
      ++finished;
    }
    return finished;
  }

  void Finish(Transfer* transfer, CURLcode result) {
    {
      const std::lock_guard lock(mutex);
      transfer->result = result;
      transfer->done = true;
    }
    ended.notify_all();
  }
};

CurlTransferLoop::CurlTransferLoop() : state_(new State) {
  state_->multi = curl_multi_init();
  curl_multi_setopt(state_->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, kKeptConnections);
}

CurlTransferLoop& CurlTransferLoop::Shared() {
  static CurlTransferLoop* const loop = new CurlTransferLoop;
  return *loop;
}

CURLcode CurlTransferLoop::Perform(CURL* easy) {
  State& s = *state_;
  if (!s.multi) return CURLE_FAILED_INIT;
  Transfer transfer;
  transfer.easy = easy;
  std::unique_lock lock(s.mutex);
  s.arriving.push_back(&transfer);
  if (!s.running) {
    // The thread before has decided to end; it touches nothing after that.
    if (s.thread.joinable()) s.thread.join();
    try {
      s.thread = std::thread([&s] { s.Drive(); });
    } catch (...) {
      s.arriving.pop_back();
      return CURLE_FAILED_INIT;
    }
    s.running = true;
  } else {
    curl_multi_wakeup(s.multi);
  }
  s.ended.wait(lock, [&] { return transfer.done; });
  return transfer.result;
}

}  // namespace update
