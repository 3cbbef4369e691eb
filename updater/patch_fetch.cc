#include "updater/patch_fetch.h"

#include <optional>

#include "common/strings.h"
#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/patch/zstd_patch.h"
#include "signing/file_sha256.h"
#include "updater/body_download.h"
#include "updater/run_request.h"

namespace update {
namespace {

// The user's words for each way applying fails.
std::u16string ApplyFailureText(PatchFailure failure) {
  switch (failure) {
    case PatchFailure::kOldFileUnreadable: return u"无法读取已安装的文件";
    case PatchFailure::kNewFileUnreadable:
    case PatchFailure::kPatchUnreadable: return u"无法读取下载的补丁";
    case PatchFailure::kDamagedPatch: return u"补丁已损坏";
    case PatchFailure::kWindowOverCap: return u"补丁需要的内存超过上限";
    case PatchFailure::kWrongReference: return u"补丁不是为已安装的这个版本制作的";
    case PatchFailure::kResultNotWritten: return u"无法写入打补丁后的文件";
    case PatchFailure::kCancelled: return u"已取消";
  }
  return u"补丁无法应用";
}

// Why the download of the patch brought no patch.
std::u16string DownloadFailureText(const httprequestagent& agent) {
  if (const std::u16string error = HttpErrorText(agent.status()); !error.empty()) return u"下载补丁时" + error;
  return u"下载补丁时请求失败: " + agent.Description();
}

// The places of a patch's download and of its result, told apart from the
// entry's own download by the patch's digest.
struct PatchPlaces {
  DownloadPlaces download;
  std::u16string result;
};

PatchPlaces PlacesOf(const FetchSettings& settings, const UpdateEntry& entry, const PatchOffer& offer) {
  const RunPlaces& places = *settings.places;
  const std::u16string name = entry.downname + u"." + offer.digest.substr(0, 16);
  // Below the downloads' folder, in a folder no entry may name: no entry's
  // own download can be there.
  const std::u16string patch_relative = u"\\" + std::u16string(kPartialFolderName) + u"\\" +
                                        std::u16string(kPatchFolderName) + entry.path + u"\\" + name;
  const std::u16string validator_relative =
      u"\\" + std::u16string(kValidatorFolderName) + u"\\" + std::u16string(kPatchFolderName) + entry.path + u"\\";
  places.CheckStagedPlace(patch_relative);
  places.CheckStagedPlace(patch_relative + u".new");
  places.CheckStagedPlace(validator_relative + name);
  const std::u16string& staging = places.StagingFolder();
  PatchPlaces result;
  result.download.partial = staging + patch_relative;
  result.download.validator_folder = staging + validator_relative;
  result.download.validator_file = staging + validator_relative + name;
  result.result = staging + patch_relative + u".new";
  return result;
}

// The patch that arrived is the one listed.
bool IsListedPatch(const std::u16string& path, const PatchOffer& offer) {
  const std::optional<std::uint64_t> size = DecimalNumber(offer.size);
  return size && OrdinaryFileExists(path) && FileSize(path) == *size && FileSHA256(path) == offer.digest;
}

// Why the patched copy is not the entry's file; empty when it is.
// With a trusted key the SHA-256 counts even when the page lacks it.
std::u16string ResultMismatch(const std::u16string& result, const UpdateEntry& entry, bool trusted) {
  const FileSums sums = FileCRC32AndSHA256(result);
  if (sums.crc32 != entry.crc32) return u"打补丁后的文件应为 CRC-32 " + entry.crc32 + u",实际为 " + sums.crc32;
  if ((trusted || !entry.sha256.empty()) && sums.sha256 != entry.sha256) {
    return u"打补丁后的文件应为 SHA-256 " + entry.sha256 + u",实际为 " + sums.sha256;
  }
  return {};
}

PatchedFile NotUsable(std::u16string reason) { return {PatchedFile::Kind::kNotUsable, {}, std::move(reason)}; }

}  // namespace

const PatchOffer* PatchFrom(const UpdateEntry& entry, const std::u16string& installed_sha256) {
  if (installed_sha256.empty()) return nullptr;
  for (const PatchOffer& offer : entry.patches) {
    // The digest names the patch's temporary file: only hexadecimal digits
    // may reach a path.
    if (offer.from == installed_sha256 && IsSha256Text(offer.digest) && DecimalNumber(offer.size) && !offer.url.empty()) {
      return &offer;
    }
  }
  return nullptr;
}

PatchedFile FetchPatched(const FetchSettings& settings, const UpdateEntry& entry, const PatchOffer& offer,
                         const std::u16string& installed, httprequestagent& agent, FetchListener& listener) {
  const PatchPlaces places = PlacesOf(settings, entry, offer);
  const DownloadJob job{offer.url, places.download,
                        [&offer](const std::u16string& partial) { return IsListedPatch(partial, offer); }};
  const DownloadEnd end = DownloadBody(settings, job, agent, listener);
  if (end.stopped) return {PatchedFile::Kind::kStopped, {}, {}};
  if (DownloadFailure(agent) || !HttpErrorText(agent.status()).empty()) {
    SettleFailedDownload(places.download, agent, end);
    return NotUsable(DownloadFailureText(agent));
  }
  SettleWholeDownload(places.download, end);
  if (!IsListedPatch(places.download.partial, offer)) {
    RemoveFileQuietly(places.download.partial);
    return NotUsable(u"下载的补丁与清单所列的大小或 SHA-256 不符");
  }
  const std::optional<PatchFailure> failure = ApplyPatch(installed, places.download.partial, places.result);
  RemoveFileQuietly(places.download.partial);
  if (failure) return NotUsable(ApplyFailureText(*failure));
  if (std::u16string mismatch = ResultMismatch(places.result, entry, settings.trusted_key != nullptr); !mismatch.empty()) {
    RemoveFileQuietly(places.result);
    return NotUsable(std::move(mismatch));
  }
  return {PatchedFile::Kind::kApplied, places.result, {}};
}

std::u16string PatchFallbackDetail(const std::u16string& shown, const std::u16string& reason) {
  return shown + u": 补丁无法使用(" + reason + u"),已改为下载整个文件";
}

}  // namespace update
