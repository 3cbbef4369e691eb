#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/http_request_agent.h"
#include "manifest/update_entry.h"
#include "platform/crypto/crypto.h"
#include "updater/fetch_settings.h"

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
  // The file came through a patch from its installed copy.
  bool patched = false;
  // A patch was offered for the installed copy and could not be used: why,
  // as the detail says it (the whole file was fetched instead).
  std::u16string patch_fallback;
  // The outcome ends the run at this entry.
  [[nodiscard]] bool EndsRun() const { return kind != Kind::kCurrent && kind != Kind::kStaged; }
};

// One entry: leaves it when the installed or a staged copy has its
// checksum, else downloads it into its temporary file (continuing what a
// cut transfer left), checks it and stages it. When the page offers a patch
// from the installed copy, the patch is fetched and applied instead; any
// failure on that way falls back to the whole file. Only a whole, verified body
// becomes the staged file. Raises Error where nothing may be written: a
// place the manifest has no business with, a link on the way, a folder that
// cannot be made.
[[nodiscard]] FetchOutcome FetchEntry(const FetchSettings& settings, const UpdateEntry& entry,
                                      httprequestagent& agent, FetchListener& listener);

// What one read of a copy tells of it.
struct CopyCheck {
  // Its CRC-32 and, with a trusted key, its SHA-256 are the listed ones.
  bool current = false;
  // Its SHA-256, when a trusted key or the entry's patches need it.
  std::u16string sha256;
};

// Reads the copy at `path` once. A copy another program holds so that it
// cannot be read is not current (the install waits for it).
[[nodiscard]] CopyCheck CheckCopy(const std::u16string& path, const UpdateEntry& entry, const EcPublicKey* trusted_key);

// An entry's place below the program folder, as a download shows it.
[[nodiscard]] std::u16string ShownName(const UpdateEntry& entry);

// Which file of a kBadChecksum outcome, what was expected and what came, and
// why the request failed when it did: what a maintainer needs to find the
// fault.
[[nodiscard]] std::u16string ChecksumFailureDetail(const UpdateEntry& entry, const FetchOutcome& outcome);

}  // namespace update
