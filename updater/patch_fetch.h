#pragma once

#include <string>

#include "http/http_request_agent.h"
#include "manifest/update_entry.h"
#include "updater/fetch_settings.h"

namespace update {

// The entry's patch that starts from an installed copy with this SHA-256;
// nothing when the page offers none, or none whose fields can be used.
[[nodiscard]] const PatchOffer* PatchFrom(const UpdateEntry& entry, const std::u16string& installed_sha256);

// What became of the way through a patch.
struct PatchedFile {
  enum class Kind {
    kApplied,    // the patched copy, at `result`, has the entry's sums
    kStopped,    // the user stopped the run during the download
    kNotUsable,  // the whole file must be fetched: `reason` says why
  };
  Kind kind = Kind::kNotUsable;
  std::u16string result;  // with kApplied
  std::u16string reason;  // with kNotUsable
};

// Fetches the patch into its temporary file below the staging folder
// (continuing what a cut transfer left, like any download), checks its
// size and SHA-256 and applies it to the installed copy into a temporary
// file, which it keeps only when it has the entry's CRC-32 and, where
// listed, SHA-256. Applying holds at most the decoder's capped window in
// memory and maps the installed copy. Raises Error where nothing may be
// written, as fetching the file does.
[[nodiscard]] PatchedFile FetchPatched(const FetchSettings& settings, const UpdateEntry& entry,
                                       const PatchOffer& offer, const std::u16string& installed,
                                       httprequestagent& agent, FetchListener& listener);

// The detail of a patch that could not be used: the file, why, and that its
// whole file is fetched instead.
[[nodiscard]] std::u16string PatchFallbackDetail(const std::u16string& shown, const std::u16string& reason);

}  // namespace update
