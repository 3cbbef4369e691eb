#pragma once

#include <functional>
#include <optional>
#include <string>

#include "http/http_request_agent.h"
#include "updater/fetch_settings.h"

namespace update {

// The places of one download below the staging folder.
struct DownloadPlaces {
  std::u16string partial;           // the temporary file the body arrives in
  std::u16string validator_folder;  // ends in a backslash
  std::u16string validator_file;
};

// What one download fetches, and where.
struct DownloadJob {
  std::u16string url;
  DownloadPlaces places;
  // Whether the temporary file holds the whole body already: asked when a
  // continuation asked for bytes beyond its end.
  std::function<bool(const std::u16string& partial)> is_whole;
};

// How a download left its temporary file.
struct DownloadEnd {
  bool validator_on_disk = false;  // a validator may be left on disk
  // An error answer to a continuation: the file holds what arrived before.
  bool part_kept = false;
  // The run was stopped during the transfer; what arrived stays only with a
  // validator.
  bool stopped = false;
};

// The body into the temporary file (its folder made): a start of it that
// a cut connection or a killed run left is continued when the server gave a
// validator for it, and so is a transfer cut mid-body in this run, a few
// times, as long as each attempt brings more bytes. Each attempt has an
// address of its own, so that no cache answers with an old copy.
[[nodiscard]] DownloadEnd DownloadBody(const FetchSettings& settings, const DownloadJob& job,
                                       httprequestagent& agent, FetchListener& listener);

// How the download's last attempt failed; nothing when an answer came whose
// body (an empty one included) was written.
[[nodiscard]] std::optional<HttpFailure> DownloadFailure(const httprequestagent& agent);

// A download that did not bring the body: what a cut or stalled transfer
// brought stays, with its validator, for a later run to continue, and so
// does what an error answer to its continuation left be; anything else goes.
void SettleFailedDownload(const DownloadPlaces& places, const httprequestagent& agent, const DownloadEnd& end);
// A body that came whole: its validator is of no more use.
void SettleWholeDownload(const DownloadPlaces& places, const DownloadEnd& end);

}  // namespace update
