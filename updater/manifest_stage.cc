#include "updater/manifest_stage.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "common/strings.h"
#include "updater/manifest_trust.h"
#include "updater/run_request.h"
#include "updater/run_texts.h"

namespace update {
namespace {

// Why the manifest response cannot be taken as a manifest; empty when it can.
std::u16string ManifestFailure(const httprequestagent& agent, const std::u16string& page) {
  // Decided by the last attempt: a first one cut short and answered when
  // repeated is no failure, though its text stays in Description().
  const std::int32_t status = agent.status();
  if (const std::u16string error = HttpErrorText(status); !error.empty()) return error;
  if (agent.LastFailure()) return agent.Description();
  if (status <= 0) return u"请求失败";
  if (page.empty()) return u"服务器返回空数据";
  // Every page the maker writes has a list, an empty one included; an error
  // or login page has none and must not pass for "nothing to fetch".
  if (!HoldsListElement(page)) return std::u16string(kNotAManifest);
  return {};
}

}  // namespace

ManifestStageOutcome FetchManifest(httprequestagent& agent, const std::u16string& url,
                                   const std::u16string& program_folder, const TrustedKeys* trusted_keys,
                                   const std::function<bool()>& stop_requested) {
  ManifestStageOutcome outcome;
  std::u16string page = RequestWithRunHeaders(agent, url, u"GBK", nullptr, nullptr, kManifestDeadlineMs);
  TrimSpacesInPlace(page);
  // From here on the text is read, and only a signed page's check reads
  // the bytes: a page near the cap is not held twice over.
  std::vector<std::uint8_t> served;
  if (trusted_keys != nullptr) {
    served = agent.TakeDecodedResponseBody();
  } else {
    agent.ForgetResponseBody();
  }
  if (stop_requested()) {
    outcome.stopped = true;
    return outcome;
  }
  if (outcome.failure = ManifestFailure(agent, page); !outcome.failure.empty()) return outcome;
  Manifest manifest = ReadManifest(page);
  std::u16string().swap(page);
  if (trusted_keys != nullptr) {
    const PageTime now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    outcome.failure = ManifestRefusal(served, *trusted_keys, manifest, program_folder, now);
    if (!outcome.failure.empty()) return outcome;
    KeepAcceptedSequence(program_folder, manifest.sequence);
  }
  outcome.manifest = std::move(manifest);
  return outcome;
}

}  // namespace update
