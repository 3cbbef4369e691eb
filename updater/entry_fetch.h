#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "http/http_request_agent.h"
#include "manifest/update_entry.h"
#include "platform/crypto/crypto.h"
#include "updater/run_places.h"

namespace update {

// What became of one entry's file before its tick reports it.
struct FetchOutcome {
  enum class Kind {
    kCurrent,      // the installed or a staged copy is the entry's file
    kStaged,       // downloaded, verified and staged
    kBadChecksum,  // the request failed, or what came is not the listed file
    kBadDigest,    // its CRC-32 matched, the SHA-256 of the signed list did not
    kStopped,      // the user stopped the run during the download
  };
  Kind kind = Kind::kCurrent;
  std::int16_t status = 0;         // the download request's last attempt's
  // How that attempt failed; nothing when it brought an answer whose body
  // (an empty one included) was written.
  std::optional<HttpFailure> failure;
  std::u16string request_failure;  // the failure's description
  std::u16string actual_crc32;     // of what came ("" for no file)
  std::u16string digest_mismatch;  // the detail of kBadDigest
  // The outcome ends the run at this entry.
  [[nodiscard]] bool EndsRun() const { return kind != Kind::kCurrent && kind != Kind::kStaged; }
};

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

// One entry: leaves it when the installed or a staged copy has its
// checksum, else downloads it into its temporary file (continuing what a
// cut transfer left), checks it and stages it. Only a whole, verified body
// becomes the staged file. Raises Error where nothing may be written: a
// place the manifest has no business with, a link on the way, a folder that
// cannot be made.
[[nodiscard]] FetchOutcome FetchEntry(const FetchSettings& settings, const UpdateEntry& entry,
                                      httprequestagent& agent, FetchListener& listener);

// The copy at `path` is the entry's file: its CRC-32 and, with a trusted
// key, its SHA-256 are the listed ones. A copy another program holds so that
// it cannot be read is not (the install waits for it).
[[nodiscard]] bool IsCurrentCopy(const std::u16string& path, const UpdateEntry& entry, const EcPublicKey* trusted_key);

// An entry's place below the program folder, as a download shows it.
[[nodiscard]] std::u16string ShownName(const UpdateEntry& entry);

// Which file of a kBadChecksum outcome, what was expected and what came, and
// why the request failed when it did: what a maintainer needs to find the
// fault.
[[nodiscard]] std::u16string ChecksumFailureDetail(const UpdateEntry& entry, const FetchOutcome& outcome);

}  // namespace update
