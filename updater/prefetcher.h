#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/http_request_agent.h"
#include "manifest/update_entry.h"
#include "updater/entry_fetch.h"

namespace update {

// Fetches the entries ahead of the current tick on up to N connections at
// once, one thread and one request agent each, in the manifest's order. The
// ticks take the outcomes in that same order, so what a run shows and asks
// is what a run on one connection shows and asks.
//
// The first outcome that ends the run stops new fetches beyond its entry;
// fetches under way end as they would (a whole file stays staged).
class Prefetcher {
 public:
  using AgentFactory = std::function<std::unique_ptr<httprequestagent>()>;
  // Fetches entry `index` with the thread's agent.
  using Fetch = std::function<FetchOutcome(std::size_t index, httprequestagent& agent, FetchListener& listener)>;

  // `taken[i]` says whether entry i may be fetched ahead (else its tick does
  // it). Starts the threads at once.
  Prefetcher(std::vector<bool> taken, int connections, AgentFactory make_agent, Fetch fetch);
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  // Starts no more fetches and waits for those under way.
  ~Prefetcher();

  // Entry `index`'s outcome, waiting for its fetch. Meanwhile `listener`
  // hears, on the calling thread, how its download goes. Nothing when the
  // entry is left to the caller. Raises what the fetch raised.
  [[nodiscard]] std::optional<FetchOutcome> Take(std::size_t index, FetchListener& listener);

  // Starts no more fetches and waits for those under way.
  void Finish();

 private:
  enum class State { kWaiting, kRunning, kDone, kLeft };
  struct Slot {
    State state = State::kWaiting;
    bool began = false;
    bool ended = false;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    FetchOutcome outcome;
    std::exception_ptr failure;
  };
  class SlotListener;

  void Work();
  // The next entry to fetch, claimed; nothing when there is none.
  std::optional<std::size_t> Claim();
  void Complete(std::size_t index, std::optional<FetchOutcome> outcome, std::exception_ptr failure);

  AgentFactory make_agent_;
  Fetch fetch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::vector<bool> taken_;
  std::size_t next_ = 0;
  std::size_t awaited_ = SIZE_MAX;  // the entry a tick waits for
  // No fetch starts beyond this entry (one ended the run there).
  std::size_t last_ = SIZE_MAX;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};

// Which entries may be fetched ahead: those whose places no other entry
// shares (two entries writing one file must keep their order).
[[nodiscard]] std::vector<bool> EntriesFetchedAhead(const std::vector<UpdateEntry>& entries);

}  // namespace update
