#include "updater/entry_fetch.h"

#include "common/checksum.h"
#include "common/strings.h"
#include "manifest/entry_places.h"
#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "signing/file_sha256.h"
#include "updater/body_download.h"
#include "updater/manifest_trust.h"
#include "updater/patch_fetch.h"
#include "updater/run_request.h"

namespace update {
namespace {

constexpr std::int32_t kBlockKb = 1024;

// The places of one entry's download in the staging folder.
struct EntryPlaces {
  std::u16string staged_folder;  // ends in a backslash
  DownloadPlaces download;
};

EntryPlaces PlacesOf(const FetchSettings& settings, const UpdateEntry& entry) {
  const RunPlaces& places = *settings.places;
  const std::u16string& staging = places.StagingFolder();
  const std::u16string partial_relative = u"\\" + std::u16string(kPartialFolderName) + entry.path;
  const std::u16string validator_relative = u"\\" + std::u16string(kValidatorFolderName) + entry.path;
  places.CheckStagedPlace(entry.path + u"\\" + entry.name);
  if (entry.downname != entry.name) places.CheckStagedPlace(entry.path + u"\\" + entry.downname);
  places.CheckStagedPlace(partial_relative + u"\\" + entry.downname);
  places.CheckStagedPlace(validator_relative + u"\\" + entry.downname);
  EntryPlaces result;
  result.staged_folder = staging + entry.path + u"\\";
  result.download.partial = staging + partial_relative + u"\\" + entry.downname;
  result.download.validator_folder = staging + validator_relative + u"\\";
  result.download.validator_file = result.download.validator_folder + entry.downname;
  return result;
}

// A verified copy becomes the entry's staged file: moved in under its
// download name, then given its name.
void Stage(const UpdateEntry& entry, const EntryPlaces& places, const std::u16string& verified) {
  MoveFileOver(verified, places.staged_folder + entry.downname);
  if (entry.downname != entry.name) {
    RenameFile(places.staged_folder + entry.downname, places.staged_folder + entry.name);
  }
}

// Only a whole, verified body becomes the staged file: a failed or cut
// request leaves nothing that a later install could take.
FetchOutcome Verify(const FetchSettings& settings, const UpdateEntry& entry, const EntryPlaces& places,
                    const httprequestagent& agent, const DownloadEnd& end) {
  const std::u16string& partial = places.download.partial;
  FetchOutcome outcome;
  outcome.status = agent.status();
  outcome.failure = DownloadFailure(agent);
  if (outcome.failure) outcome.request_failure = agent.Description();
  // Summed as the body arrived, unless it continued bytes kept before.
  const std::optional<std::u16string> summed = agent.ResponseFileCRC32();
  outcome.actual_crc32 = summed ? *summed : FileCRC32(partial, kBlockKb);
  if (outcome.failure || outcome.actual_crc32 != entry.crc32) {
    SettleFailedDownload(places.download, agent, end);
    outcome.kind = FetchOutcome::Kind::kBadChecksum;
    return outcome;
  }
  SettleWholeDownload(places.download, end);
  if (settings.trusted_key) {
    outcome.digest_mismatch = DigestMismatch(entry, ShownName(entry), FileSHA256(partial));
    if (!outcome.digest_mismatch.empty()) {
      RemoveFileQuietly(partial);
      outcome.kind = FetchOutcome::Kind::kBadDigest;
      return outcome;
    }
  }
  Stage(entry, places, partial);
  outcome.kind = FetchOutcome::Kind::kStaged;
  return outcome;
}

FetchOutcome Stopped() {
  FetchOutcome stopped;
  stopped.kind = FetchOutcome::Kind::kStopped;
  return stopped;
}

// The whole file, after the patch (if any) came to nothing.
FetchOutcome FetchWhole(const FetchSettings& settings, const UpdateEntry& entry, const EntryPlaces& places,
                        httprequestagent& agent, FetchListener& listener) {
  const DownloadJob job{entry.url, places.download, [&entry](const std::u16string& partial) {
                          return FileCRC32(partial, kBlockKb) == entry.crc32;
                        }};
  const DownloadEnd end = DownloadBody(settings, job, agent, listener);
  if (end.stopped) return Stopped();
  return Verify(settings, entry, places, agent, end);
}

}  // namespace

CopyCheck CheckCopy(const std::u16string& path, const UpdateEntry& entry, const EcPublicKey* trusted_key) {
  try {
    CopyCheck check;
    if (!trusted_key && entry.patches.empty()) {
      check.current = FileCRC32(path, kBlockKb) == entry.crc32;
      return check;
    }
    const FileSums sums = FileCRC32AndSHA256(path);
    check.sha256 = sums.sha256;
    check.current = sums.crc32 == entry.crc32 && (!trusted_key || DigestMismatch(entry, u"", sums.sha256).empty());
    return check;
  } catch (const Error& e) {
    // Held by another program that lets nobody read it (Windows): fetched
    // whole like any other, and the install waits for the holder to let go.
    if (e.Kind() == FailureKind::kInUse) return {};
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
  const RunPlaces& run_places = *settings.places;
  const std::u16string installed = run_places.ProgramFolder() + entry.path + u"\\" + entry.name;
  run_places.CheckInstallPlace(installed);
  const CopyCheck installed_copy = CheckCopy(installed, entry, settings.trusted_key);
  if (installed_copy.current) return {};
  EntryPlaces places = PlacesOf(settings, entry);
  if (CheckCopy(places.staged_folder + entry.name, entry, settings.trusted_key).current) return {};

  listener.DownloadBegins();
  // The body goes to the download's temporary file while it arrives, so the
  // folders are made first; memory does not grow with the file.
  settings.make_folders(places.staged_folder);
  std::u16string patch_fallback;
  if (const PatchOffer* offer = PatchFrom(entry, installed_copy.sha256)) {
    const PatchedFile patched = FetchPatched(settings, entry, *offer, installed, agent, listener);
    if (patched.kind == PatchedFile::Kind::kApplied) {
      Stage(entry, places, patched.result);
      listener.DownloadEnds();
      FetchOutcome outcome;
      outcome.kind = FetchOutcome::Kind::kStaged;
      outcome.patched = true;
      return outcome;
    }
    if (patched.kind == PatchedFile::Kind::kStopped) {
      listener.DownloadEnds();
      return Stopped();
    }
    patch_fallback = PatchFallbackDetail(ShownName(entry), patched.reason);
  }
  FetchOutcome outcome = FetchWhole(settings, entry, places, agent, listener);
  listener.DownloadEnds();
  outcome.patch_fallback = std::move(patch_fallback);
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
  if (!outcome.patch_fallback.empty()) detail += u";" + outcome.patch_fallback;
  return detail;
}

}  // namespace update
