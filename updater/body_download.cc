#include "updater/body_download.h"

#include <atomic>
#include <memory>

#include "common/misc.h"
#include "common/strings.h"
#include "http/response_head.h"
#include "platform/files/file_system.h"
#include "updater/download_validator.h"
#include "updater/run_request.h"

namespace update {
namespace {

// How many times a transfer cut mid-body is continued within one run (the
// agent's own repeated attempt after a cut comes on top).
constexpr int kContinuations = 3;

// A body shorter than this is fetched again whole rather than continued:
// keeping its validator would cost more than it saves.
constexpr std::uint64_t kResumableSize = 256 * 1024;

std::u16string DownloadAddress(const std::u16string& url) {
  const char16_t* separator = url.find(u'?') == std::u16string::npos ? u"?id=" : u"&id=";
  return url + separator + DecimalText(RandomInt(0, 9999));
}

std::uint64_t SizeIfPresent(const std::u16string& path) {
  try {
    return PathExists(path) ? FileSize(path) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The transfer itself broke off (a cut, a stall, a lost connection): what
// it brought may be continued. An answer, even an error, is no such failure.
bool TransferBrokeOff(const std::optional<HttpFailure>& failure) {
  if (!failure) return false;
  switch (*failure) {
    case HttpFailure::kConnectionEnded:
    case HttpFailure::kInvalidAnswer:
    case HttpFailure::kTimedOut:
    case HttpFailure::kNameNotResolved:
    case HttpFailure::kUnusableAddress: return true;
    default: return false;
  }
}

// An answer that is no success. (A 206 from another byte is a success the
// file cannot take: what that leaves is not kept.)
bool IsErrorAnswer(std::int32_t status) { return status < 200 || status > 299; }

bool WorthResuming(std::u16string_view headers) {
  const std::optional<std::u16string> length = HeaderValue(headers, u"Content-Length");
  if (!length) return true;
  std::uint64_t size = 0;
  for (const char16_t c : *length) {
    if (c < u'0' || c > u'9') return true;
    size = size * 10 + static_cast<std::uint64_t>(c - u'0');
    if (size >= kResumableSize) return true;
  }
  return false;
}

class BodyDownload {
 public:
  BodyDownload(const FetchSettings& settings, const DownloadJob& job, httprequestagent& agent,
               FetchListener& listener)
      : settings_(settings), job_(job), places_(job.places), agent_(agent), listener_(listener) {}

  DownloadEnd Run() {
    std::uint64_t had = 0;
    for (int continuation = 0;; ++continuation) {
      const std::u16string validator = ReadDownloadValidator(places_.validator_file);
      validator_on_disk_ = validator_on_disk_ || !validator.empty();
      // Without a validator the body starts the file again from nothing.
      if (continuation == 0 && !validator.empty()) had = SizeIfPresent(places_.partial);
      RequestOnce(validator);
      if (settings_.stop_requested()) return End();
      const std::int16_t status = agent_.status();
      // Asked for bytes beyond the end: the file may be whole already (a
      // run killed just before it checked it); if not, it is begun again.
      if (status == 416 && !validator.empty() && !job_.is_whole(places_.partial) && continuation < kContinuations) {
        RemoveFileQuietly(places_.partial);
        RemoveFileQuietly(places_.validator_file);
        had = 0;
        continue;
      }
      if (!TransferBrokeOff(agent_.LastFailure())) return End();
      const std::uint64_t has = SizeIfPresent(places_.partial);
      const bool cut_after_progress = has > had && !ReadDownloadValidator(places_.validator_file).empty();
      if (!cut_after_progress || continuation == kContinuations) return End();
      had = has;
    }
  }

 private:
  [[nodiscard]] DownloadEnd End() const { return {validator_on_disk_, part_kept_}; }

  void RequestOnce(const std::u16string& validator) {
    part_kept_ = false;
    // Bytes the body continues from; the head says so before they count.
    auto offset = std::make_shared<std::atomic<std::uint64_t>>(0);
    BodyFile body{places_.partial, validator,
                  [this, offset](std::int32_t status, std::u16string_view headers, httprequestagent::FileUse use) {
                    part_kept_ = use == httprequestagent::FileUse::kKept && IsErrorAnswer(status);
                    if (use == httprequestagent::FileUse::kContinued) offset->store(SizeIfPresent(places_.partial));
                    if (use == httprequestagent::FileUse::kBegun) KeepValidatorOf(headers);
                  }};
    // The text of a body written to a file is empty: nothing to read.
    (void)RequestWithRunHeaders(
        agent_, DownloadAddress(job_.url), u"",
        [this, offset](std::uint64_t received, std::uint64_t total) {
          const std::uint64_t before = offset->load();
          listener_.Received(before + received,
                             total > 0 ? std::optional<std::uint64_t>(before + total) : std::nullopt);
        },
        &body);
  }

  // Kept before the first byte, so that even a killed run can continue.
  void KeepValidatorOf(std::u16string_view headers) {
    const std::u16string validator = RangeValidator(headers);
    if (!validator.empty() && WorthResuming(headers)) {
      std::u16string folder = places_.validator_folder;
      settings_.make_folders(folder);
      KeepDownloadValidator(places_.validator_file, validator);
      validator_on_disk_ = true;
    } else if (validator_on_disk_) {
      KeepDownloadValidator(places_.validator_file, u"");
    }
  }

  const FetchSettings& settings_;
  const DownloadJob& job_;
  const DownloadPlaces& places_;
  httprequestagent& agent_;
  FetchListener& listener_;
  bool validator_on_disk_ = false;
  bool part_kept_ = false;
};

// A download the run stopped: what arrived stays only with a validator.
void SettleStoppedDownload(const DownloadPlaces& places, const DownloadEnd& end) {
  if (end.validator_on_disk && !ReadDownloadValidator(places.validator_file).empty()) return;
  RemoveFileQuietly(places.partial);
  if (end.validator_on_disk) RemoveFileQuietly(places.validator_file);
}

}  // namespace

DownloadEnd DownloadBody(const FetchSettings& settings, const DownloadJob& job, httprequestagent& agent,
                         FetchListener& listener) {
  const std::u16string& partial = job.places.partial;
  std::u16string folder = partial.substr(0, partial.rfind(u'\\') + 1);
  settings.make_folders(folder);
  DownloadEnd end = BodyDownload(settings, job, agent, listener).Run();
  if (settings.stop_requested() && agent.LastFailure()) {
    SettleStoppedDownload(job.places, end);
    end.stopped = true;
  }
  return end;
}

std::optional<HttpFailure> DownloadFailure(const httprequestagent& agent) {
  // An empty body is a file of no bytes, not a failed download.
  const std::optional<HttpFailure> failure = agent.LastFailure();
  if (failure == HttpFailure::kEmptyBody) return std::nullopt;
  return failure;
}

void SettleFailedDownload(const DownloadPlaces& places, const httprequestagent& agent, const DownloadEnd& end) {
  const bool continuable = TransferBrokeOff(DownloadFailure(agent)) || end.part_kept;
  if (continuable && !ReadDownloadValidator(places.validator_file).empty()) return;
  RemoveFileQuietly(places.partial);
  if (end.validator_on_disk) RemoveFileQuietly(places.validator_file);
}

void SettleWholeDownload(const DownloadPlaces& places, const DownloadEnd& end) {
  if (end.validator_on_disk) RemoveFileQuietly(places.validator_file);
}

}  // namespace update
