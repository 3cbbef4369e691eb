/*
 * Fetches entries ahead on several threads while one caller takes the results in order. Each
 * thread claims the next index, runs the fetch and stores its outcome and progress in that entry's
 * slot; Take waits on the slot and replays the progress to the caller's own listener. The slots,
 * next_, last_, awaited_ and finishing_ are shared and guarded by mutex_, and changed_ wakes the
 * waiting Take. EntriesFetchedAhead works out beforehand which entries may be fetched out of
 * order.
 */
#include "updater/prefetcher.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "manifest/entry_places.h"

namespace update {

// Records what a fetch thread hears, for the taking thread to replay.
class Prefetcher::SlotListener : public FetchListener {
 public:
  SlotListener(Prefetcher& owner, std::size_t index) : owner_(owner), index_(index) {}
  void DownloadBegins() override {
    Update([](Slot& slot) { slot.began = true; });
  }
  // Only the latest count is kept, so Take may skip steps in between but never has to catch up on
  // a queue.
  void Received(std::uint64_t received, std::optional<std::uint64_t> total) override {
    Update([&](Slot& slot) {
      slot.received = received;
      slot.total = total;
    });
  }
  void DownloadEnds() override {
    Update([](Slot& slot) { slot.ended = true; });
  }

 private:
  // Whether the entry is awaited is read under the same lock as the change, and the notification
  // follows after unlocking, so the woken thread does not run straight into a held mutex.
  template <typename Change>
  void Update(Change change) {
    bool awaited = false;
    {
      const std::lock_guard lock(owner_.mutex_);
      change(owner_.slots_[index_]);
      awaited = owner_.awaited_ == index_;
    }
    // Only the tick waiting for this entry wants to hear of it.
    if (awaited) owner_.changed_.notify_all();
  }
  Prefetcher& owner_;
  std::size_t index_;
};

Prefetcher::Prefetcher(std::vector<bool> taken, int connections, AgentFactory make_agent, Fetch fetch)
    : make_agent_(std::move(make_agent)), fetch_(std::move(fetch)), slots_(taken.size()), taken_(std::move(taken)) {
  const auto count = static_cast<std::size_t>(std::count(taken_.begin(), taken_.end(), true));
  // At least one connection and no more threads than entries to fetch: 8 connections for 3 entries
  // start 3 threads, and 0 connections still start one. With no entry to fetch there are no
  // threads, and Take hands every entry back.
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(connections, 1)), count);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

Prefetcher::~Prefetcher() { Finish(); }

// Stops further claims, then waits for fetches already running to return. The joinable check lets
// the destructor call this again after an explicit call.
void Prefetcher::Finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

// Indexes are handed out in ascending order, each once. An entry that is not to be fetched ahead
// is marked kLeft on the way, which tells Take to leave it to the caller.
std::optional<std::size_t> Prefetcher::Claim() {
  const std::lock_guard lock(mutex_);
  while (!finishing_ && next_ < slots_.size() && next_ <= last_) {
    const std::size_t index = next_++;
    if (!taken_[index]) {
      slots_[index].state = State::kLeft;
      continue;
    }
    slots_[index].state = State::kRunning;
    return index;
  }
  return std::nullopt;
}

void Prefetcher::Work() {
  std::unique_ptr<httprequestagent> agent;
  while (const std::optional<std::size_t> index = Claim()) {
    std::optional<FetchOutcome> outcome;
    std::exception_ptr failure;
    try {
      // Each thread makes its agent at its first entry and keeps it for later ones. Inside the
      // try, a failing factory becomes that entry's failure instead of ending the process.
      if (!agent) agent = make_agent_();
      SlotListener listener(*this, *index);
      outcome = fetch_(*index, *agent, listener);
    } catch (...) {
      failure = std::current_exception();
    }
    Complete(*index, std::move(outcome), failure);
  }
}

void Prefetcher::Complete(std::size_t index, std::optional<FetchOutcome> outcome, std::exception_ptr failure) {
  {
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[index];
    slot.state = State::kDone;
    slot.failure = failure;
    if (outcome) slot.outcome = std::move(*outcome);
    // Nothing after an entry that ends the run is worth starting. The smallest such index counts,
    // as a later entry may finish first; all earlier ones were already claimed, so they still
    // complete.
    if (failure || slot.outcome.EndsRun()) last_ = std::min(last_, index);
  }
  changed_.notify_all();
}

// Returns nothing when the caller must fetch the entry itself, and rethrows on the caller's thread
// what the fetch threw.
std::optional<FetchOutcome> Prefetcher::Take(std::size_t index, FetchListener& listener) {
  bool told_begin = false;
  bool told_end = false;
  std::uint64_t told_received = 0;
  std::unique_lock lock(mutex_);
  awaited_ = index;
  for (;;) {
    Slot& slot = slots_[index];
    // An entry no thread will fetch any more is the caller's.
    if (slot.state == State::kLeft ||
        (slot.state == State::kWaiting && (finishing_ || index > last_ || threads_.empty()))) {
      slot.state = State::kLeft;
      return std::nullopt;
    }
    // Copied under the lock, so progress recorded before the entry was done is still told before
    // the loop ends.
    const bool done = slot.state == State::kDone;
    const bool began = slot.began, ended = slot.ended;
    const std::uint64_t received = slot.received;
    const std::optional<std::uint64_t> total = slot.total;
    // The listener is the caller's (it may show things): told unlocked.
    lock.unlock();
    if (began && !told_begin) {
      listener.DownloadBegins();
      told_begin = true;
    }
    if (told_begin && received != told_received) {
      listener.Received(received, total);
      told_received = received;
    }
    if (ended && told_begin && !told_end) {
      listener.DownloadEnds();
      told_end = true;
    }
    lock.lock();
    if (done) break;
    // The time limit matters because a change made while the lock was released for the listener
    // has already sent its notification; the loop then looks again after 100 ms at the latest.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  Slot& slot = slots_[index];
  if (slot.failure) std::rethrow_exception(slot.failure);
  return slot.outcome;
}

std::vector<bool> EntriesFetchedAhead(const std::vector<UpdateEntry>& entries) {
  // Each place an entry writes a file at, and each folder on its way: a
  // file of one entry where another needs a folder fails at whichever comes
  // second, so such entries keep their order too.
  std::map<std::u16string, std::size_t> file_user;
  std::map<std::u16string, std::vector<std::size_t>> folder_users;
  std::vector<bool> taken(entries.size(), true);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::u16string folder = PlaceKey(entries[i].path);
    for (const std::u16string* file : {&entries[i].name, &entries[i].downname}) {
      // An entry whose name and downname are the same does not clash with itself. The map keeps
      // the first user of a place, so a third entry there marks itself and the first again.
      const auto [found, inserted] = file_user.emplace(PlaceKey(folder + u"\\" + *file), i);
      if (!inserted && found->second != i) {
        taken[found->second] = false;
        taken[i] = false;
      }
    }
    // Records each folder on the way: \data\img gives \data and \data\img. An empty path gives
    // none.
    for (std::size_t end = 1; end <= folder.size(); ++end) {
      if (end == folder.size() || folder[end] == u'\\') folder_users[folder.substr(0, end)].push_back(i);
    }
  }
  // Finds a file where another entry needs a folder: a file img in \data clashes with an entry
  // whose path is \data\img, and both lose their place ahead.
  for (const auto& [place, user] : file_user) {
    const auto found = folder_users.find(place);
    if (found == folder_users.end()) continue;
    for (const std::size_t other : found->second) {
      if (other == user) continue;
      taken[other] = false;
      taken[user] = false;
    }
  }
  return taken;
}

}  // namespace update
