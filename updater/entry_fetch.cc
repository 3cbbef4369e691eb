#include "updater/entry_fetch.h"

#include <atomic>
#include <memory>

#include "common/checksum.h"
#include "common/misc.h"
#include "common/strings.h"
#include "http/response_head.h"
#include "manifest/entry_places.h"
#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "signing/file_sha256.h"
#include "updater/download_validator.h"
#include "updater/manifest_trust.h"
#include "updater/run_request.h"

namespace update {
namespace {

constexpr std::int32_t kBlockKb = 1024;

// How many times a transfer cut mid-body is continued within one run (the
// agent's own repeated attempt after a cut comes on top).
constexpr int kContinuations = 3;

// A body shorter than this is fetched again whole rather than continued:
// keeping its validator would cost more than it saves.
constexpr std::uint64_t kResumableSize = 256 * 1024;

// Each download gets an address of its own, so that no cache between us and
// the server answers with an old copy.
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

// An empty body is a file of no bytes, not a failed download.
std::optional<HttpFailure> DownloadFailure(const httprequestagent& agent) {
  const std::optional<HttpFailure> failure = agent.LastFailure();
  if (failure == HttpFailure::kEmptyBody) return std::nullopt;
  return failure;
}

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

// How an entry's download left its temporary file.
struct DownloadEnd {
  bool validator_on_disk = false;  // a validator may be left on disk
  // An error answer to a continuation: the file holds what arrived before.
  bool part_kept = false;
};

// The places of one entry's download in the staging folder.
struct DownloadPlaces {
  std::u16string staged_folder;     // ends in a backslash
  std::u16string partial;           // the temporary file
  std::u16string validator_folder;  // ends in a backslash
  std::u16string validator_file;
};

class EntryDownload {
 public:
  EntryDownload(const FetchSettings& settings, const UpdateEntry& entry, DownloadPlaces places,
                httprequestagent& agent, FetchListener& listener)
      : settings_(settings), entry_(entry), places_(std::move(places)), agent_(agent), listener_(listener) {}

  // The entry's body into the temporary file: a start of it that a cut
  // connection or a killed run left is continued, and so is a transfer cut
  // mid-body in this run, a few times, as long as each attempt brings more
  // bytes.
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
      if (status == 416 && !validator.empty() && FileCRC32(places_.partial, kBlockKb) != entry_.crc32 &&
          continuation < kContinuations) {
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
        agent_, DownloadAddress(entry_.url), u"",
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
  const UpdateEntry& entry_;
  DownloadPlaces places_;
  httprequestagent& agent_;
  FetchListener& listener_;
  bool validator_on_disk_ = false;
  bool part_kept_ = false;
};

DownloadPlaces PlacesOf(const FetchSettings& settings, const UpdateEntry& entry) {
  const RunPlaces& places = *settings.places;
  const std::u16string& staging = places.StagingFolder();
  const std::u16string partial_relative = u"\\" + std::u16string(kPartialFolderName) + entry.path;
  const std::u16string validator_relative = u"\\" + std::u16string(kValidatorFolderName) + entry.path;
  places.CheckStagedPlace(entry.path + u"\\" + entry.name);
  if (entry.downname != entry.name) places.CheckStagedPlace(entry.path + u"\\" + entry.downname);
  places.CheckStagedPlace(partial_relative + u"\\" + entry.downname);
  places.CheckStagedPlace(validator_relative + u"\\" + entry.downname);
  DownloadPlaces result;
  result.staged_folder = staging + entry.path + u"\\";
  result.partial = staging + partial_relative + u"\\" + entry.downname;
  result.validator_folder = staging + validator_relative + u"\\";
  result.validator_file = result.validator_folder + entry.downname;
  return result;
}

// Only a whole, verified body becomes the staged file: a failed or cut
// request leaves nothing that a later install could take. What a cut or
// stalled transfer brought stays, with its validator, for the next run to
// continue, and so does what an error answer to its continuation left be;
// anything else that fails is removed.
FetchOutcome Verify(const FetchSettings& settings, const UpdateEntry& entry, const DownloadPlaces& places,
                    const httprequestagent& agent, const DownloadEnd& end) {
  const bool validator_on_disk = end.validator_on_disk;
  FetchOutcome outcome;
  outcome.status = agent.status();
  outcome.failure = DownloadFailure(agent);
  if (outcome.failure) outcome.request_failure = agent.Description();
  // Summed as the body arrived, unless it continued bytes kept before.
  const std::optional<std::u16string> summed = agent.ResponseFileCRC32();
  outcome.actual_crc32 = summed ? *summed : FileCRC32(places.partial, kBlockKb);
  if (outcome.failure || outcome.actual_crc32 != entry.crc32) {
    const bool continuable = TransferBrokeOff(outcome.failure) || end.part_kept;
    if (!(continuable && !ReadDownloadValidator(places.validator_file).empty())) {
      RemoveFileQuietly(places.partial);
      if (validator_on_disk) RemoveFileQuietly(places.validator_file);
    }
    outcome.kind = FetchOutcome::Kind::kBadChecksum;
    return outcome;
  }
  if (validator_on_disk) RemoveFileQuietly(places.validator_file);
  if (settings.trusted_key) {
    outcome.digest_mismatch = DigestMismatch(entry, ShownName(entry), FileSHA256(places.partial));
    if (!outcome.digest_mismatch.empty()) {
      RemoveFileQuietly(places.partial);
      outcome.kind = FetchOutcome::Kind::kBadDigest;
      return outcome;
    }
  }
  MoveFileOver(places.partial, places.staged_folder + entry.downname);
  if (entry.downname != entry.name) {
    RenameFile(places.staged_folder + entry.downname, places.staged_folder + entry.name);
  }
  outcome.kind = FetchOutcome::Kind::kStaged;
  return outcome;
}

// A download the run stopped: what arrived stays for the next run to
// continue when the server gave a validator for it, else it goes.
FetchOutcome Stopped(const DownloadPlaces& places, bool validator_on_disk) {
  if (!validator_on_disk || ReadDownloadValidator(places.validator_file).empty()) {
    RemoveFileQuietly(places.partial);
    if (validator_on_disk) RemoveFileQuietly(places.validator_file);
  }
  FetchOutcome stopped;
  stopped.kind = FetchOutcome::Kind::kStopped;
  return stopped;
}

}  // namespace

bool IsCurrentCopy(const std::u16string& path, const UpdateEntry& entry, const EcPublicKey* trusted_key) {
  try {
    if (FileCRC32(path, kBlockKb) != entry.crc32) return false;
    return !trusted_key || DigestMismatch(entry, u"", FileSHA256(path)).empty();
  } catch (const Error& e) {
    // Held by another program that lets nobody read it (Windows): fetched
    // like any other, and the install waits for the holder to let go.
    if (e.Kind() == FailureKind::kInUse) return false;
    throw;
  }
}

std::u16string ShownName(const UpdateEntry& entry) {
  const std::size_t start = entry.path.find_first_not_of(u'\\');
  if (start == std::u16string::npos) return entry.name;
  return entry.path.substr(start) + u"\\" + entry.name;
}

FetchOutcome FetchEntry(const FetchSettings& settings, const UpdateEntry& entry, httprequestagent& agent,
                        FetchListener& listener) {
  CheckEntryPlaces(entry);
  const RunPlaces& places = *settings.places;
  const std::u16string installed = places.ProgramFolder() + entry.path + u"\\" + entry.name;
  places.CheckInstallPlace(installed);
  if (IsCurrentCopy(installed, entry, settings.trusted_key)) return {};
  DownloadPlaces download = PlacesOf(settings, entry);
  if (IsCurrentCopy(download.staged_folder + entry.name, entry, settings.trusted_key)) return {};

  listener.DownloadBegins();
  // The body goes to the download's temporary file while it arrives, so the
  // folders are made first; memory does not grow with the file.
  settings.make_folders(download.staged_folder);
  std::u16string partial_folder = download.partial.substr(0, download.partial.size() - entry.downname.size());
  settings.make_folders(partial_folder);
  const DownloadEnd end = EntryDownload(settings, entry, download, agent, listener).Run();
  listener.DownloadEnds();
  if (settings.stop_requested() && agent.LastFailure()) return Stopped(download, end.validator_on_disk);
  FetchOutcome outcome = Verify(settings, entry, download, agent, end);
  // A body that came whole stays staged; anything else of a stopped run
  // ends it quietly, not with the failure question.
  if (settings.stop_requested() && outcome.EndsRun()) outcome.kind = FetchOutcome::Kind::kStopped;
  return outcome;
}

std::u16string ChecksumFailureDetail(const UpdateEntry& entry, const FetchOutcome& outcome) {
  const std::u16string& actual = outcome.actual_crc32;
  std::u16string detail = ShownName(entry) + u": 应为 CRC-32 " + entry.crc32 + u",实际为 " +
                          (actual.empty() ? u"(无文件)" : actual);
  if (const std::u16string error = HttpErrorText(outcome.status); !error.empty()) {
    detail += u";" + error;
  } else if (outcome.failure) {
    detail += u";请求失败: " + outcome.request_failure;
  }
  return detail;
}

}  // namespace update
