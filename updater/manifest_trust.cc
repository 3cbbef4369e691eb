/*
 * Decides whether a served manifest page may be taken for a program folder, and whether a file has
 * the digest its entry lists. ReadTrustedKeys loads the folder's keys, and ManifestRefusal then
 * tests signature, expiry and sequence in that order, giving the first reason to refuse. The
 * sequence file is the state kept between runs: ManifestRefusal only reads it, and
 * KeepAcceptedSequence writes it, so the caller must call that once the page is taken.
 */
#include "updater/manifest_trust.h"

#include <vector>

#include "common/strings.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "signing/file_sha256.h"
#include "signing/keys.h"
#include "signing/page_signature.h"

namespace update {
namespace {

std::u16string SequencePath(const std::u16string& program_folder) {
  return program_folder + u"\\" + std::u16string(kSequenceFileName);
}

// Empty when the folder has no sequence file yet. Trailing line breaks and spaces are cut, since
// KeepAcceptedSequence ends the text with a line break that would spoil both the number and the
// comparison there.
std::u16string LastAcceptedSequence(const std::u16string& program_folder) {
  const std::u16string path = SequencePath(program_folder);
  if (!PathExists(path)) return {};
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::u16string text = FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  return text;
}

// The signature's check by the first key that it is valid for; a missing
// signature is missing whatever the key.
PageSignature SignatureByAnyOf(std::span<const std::uint8_t> served, const TrustedKeys& keys) {
  // Stays kWrong when there are no keys, so an empty list accepts nothing.
  PageSignature result = PageSignature::kWrong;
  for (const EcPublicKey& key : keys) {
    result = CheckPageSignature(served, key);
    if (result != PageSignature::kWrong) return result;
  }
  return result;
}

// Why a page with this <expires> value is stale at `now`: at or after the
// moment, or a value that is no moment; empty for a page without one.
std::u16string Expired(const std::u16string& expires, PageTime now) {
  if (expires.empty()) return {};
  const std::optional<PageTime> until = ParsePageTime(expires);
  if (!until) return std::u16string(kManifestExpired) + u": 无法读取有效期 " + expires;
  // The moment itself already counts as expired: a page valid until 03:40:00 is refused at
  // 03:40:00.
  if (now < *until) return {};
  return std::u16string(kManifestExpired) + u": 有效期至 " + expires + u",现在是 " + PageTimeText(now);
}

}  // namespace

std::optional<TrustedKeys> ReadTrustedKeys(const std::u16string& program_folder) {
  const std::u16string path = program_folder + u"\\" + std::u16string(kPublicKeyFileName);
  if (!PathExists(path)) return std::nullopt;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  std::optional<TrustedKeys> keys =
      ParsePublicKeyLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!keys) throw Error(u"不是有效的公钥文件: " + FromUtf8(NativePath(path)));
  return keys;
}

std::u16string ManifestRefusal(std::span<const std::uint8_t> served, const TrustedKeys& keys,
                               const Manifest& manifest, const std::u16string& program_folder, PageTime now) {
  // The signature comes first because the expiry and sequence checked below mean something only
  // when a trusted key signed them.
  switch (SignatureByAnyOf(served, keys)) {
    case PageSignature::kMissing:
      return u"清单没有签名,而程序文件夹中有 update.pub: 只接受签名的清单";
    case PageSignature::kWrong:
      return u"清单的签名无效: 清单不是用 update.pub 的密钥签名的,或签名后被改动过";
    case PageSignature::kValid:
      break;
  }
  if (const std::u16string expired = Expired(manifest.expires, now); !expired.empty()) return expired;
  const std::u16string_view sequence = manifest.sequence;
  const std::optional<std::uint64_t> number = DecimalNumber(sequence);
  if (!number) return u"签名的清单没有有效的序号 <sequence>";
  const std::u16string last = LastAcceptedSequence(program_folder);
  const std::optional<std::uint64_t> last_number = DecimalNumber(last);
  // Compared as numbers, not text. An equal sequence passes, so the same page can be taken again;
  // with 20261218000000 kept, 20261217000000 is refused.
  if (last_number && *number < *last_number) {
    return u"清单的序号 " + std::u16string(sequence) + u" 早于已接受的序号 " + last +
           u": 这是一份旧清单,已拒绝";
  }
  return {};
}

void KeepAcceptedSequence(const std::u16string& program_folder, std::u16string_view sequence) {
  // Running again with the same page leaves the file untouched.
  if (LastAcceptedSequence(program_folder) == sequence) return;
  const std::string bytes = ToUtf8(sequence) + "\r\n";
  ReplaceFileContent(SequencePath(program_folder),
                     {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::u16string DigestMismatch(const UpdateEntry& entry, const std::u16string& shown, const std::u16string& actual) {
  // Checked before the comparison, so an entry without a digest cannot match the empty `actual`
  // that stands for a file that is not there.
  if (!IsSha256Text(entry.sha256)) return shown + u": 签名的清单没有为该文件列出有效的 SHA-256";
  if (actual == entry.sha256) return {};
  return shown + u": 应为 SHA-256 " + entry.sha256 + u",实际为 " + (actual.empty() ? u"(无文件)" : actual);
}

}  // namespace update
