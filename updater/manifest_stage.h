#pragma once

#include <functional>
#include <optional>
#include <string>

#include "http/http_request_agent.h"
#include "manifest/manifest.h"
#include "updater/manifest_trust.h"

namespace update {

// What fetching the manifest brought: the page read (and, in a folder with
// update.pub, trusted), or why the run ends.
struct ManifestStageOutcome {
  std::optional<Manifest> manifest;
  // The update error's reason when there is no manifest and no stop.
  std::u16string failure;
  // The user stopped the run while the page was on its way.
  bool stopped = false;
};

// Fetches the page at `url` with the run's headers and reads it. With
// `trusted_keys` only a page signed with one of them, not expired, whose
// sequence is not older than the last one the folder took, is read; its
// sequence is then kept.
// Raises Error when a step cannot be done (a page that does not decode, a
// sequence that cannot be kept).
[[nodiscard]] ManifestStageOutcome FetchManifest(httprequestagent& agent, const std::u16string& url,
                                                 const std::u16string& program_folder,
                                                 const TrustedKeys* trusted_keys,
                                                 const std::function<bool()>& stop_requested);

// A manifest that has not arrived by then will not: the run ends rather
// than wait on a server that trickles.
inline constexpr std::int32_t kManifestDeadlineMs = 180'000;

}  // namespace update
