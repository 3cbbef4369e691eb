#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/crypto/crypto.h"
#include "updater/run_places.h"

namespace update {

// Told how an entry's download goes, on the thread that fetches it.
class FetchListener {
 public:
  virtual ~FetchListener() = default;
  virtual void DownloadBegins() = 0;
  virtual void Received(std::uint64_t received, std::optional<std::uint64_t> total) = 0;
  virtual void DownloadEnds() = 0;
};

// What fetching needs of the run; shared by every fetching thread.
struct FetchSettings {
  const RunPlaces* places = nullptr;
  // Set in a folder with update.pub: files count only with their SHA-256.
  const EcPublicKey* trusted_key = nullptr;
  // Creates the missing folders of a path (and normalises it); must be
  // safe to call from several threads at once.
  std::function<void(std::u16string&)> make_folders;
  std::function<bool()> stop_requested;
};

}  // namespace update
