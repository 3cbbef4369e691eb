/*
 * Turns signing keys into prefixed Base64 lines and back, and stores key pairs in files. The
 * parsers share LineBytes, which checks the prefix, the single line and the exact byte count, so
 * the copies after it can rely on fixed offsets. Text that does not parse gives nullopt; only
 * ReadKeyFile turns that into an Error.
 */
#include "signing/keys.h"

#include <algorithm>
#include <vector>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "signing/base64.h"

namespace update {
namespace {

// The trailing space is part of the match: a private key line has "-private" at that place, so it
// can never pass as a public one.
constexpr std::string_view kPublicPrefix = "update-ecdsa-p256 ";
constexpr std::string_view kPrivatePrefix = "update-ecdsa-p256-private ";

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The decoded bytes after `prefix` on the only line of `text`, when there
// are exactly `size` of them.
std::optional<std::vector<std::uint8_t>> LineBytes(std::string_view text, std::string_view prefix, std::size_t size) {
  text = Trimmed(text);
  // Line ends at the edges are already trimmed, so one found here means a second line.
  if (!text.starts_with(prefix) || text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = DecodeBase64(text.substr(prefix.size()));
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::string PublicKeyLine(const EcPublicKey& key) { return std::string(kPublicPrefix) + EncodeBase64(key); }

std::optional<EcPublicKey> ParsePublicKeyLine(std::string_view text) {
  const auto bytes = LineBytes(text, kPublicPrefix, 64);
  if (!bytes) return std::nullopt;
  EcPublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::optional<std::vector<EcPublicKey>> ParsePublicKeyLines(std::string_view text) {
  std::vector<EcPublicKey> keys;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final line feed the rest is dropped whole: npos + 1 wraps to 0, which would remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (Trimmed(line).empty()) continue;
    const std::optional<EcPublicKey> key = ParsePublicKeyLine(line);
    // One bad line rejects the whole text, so a damaged list is never taken for a shorter one.
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

std::string PrivateKeyText(const EcKeyPair& key) {
  // Public bytes first, then private. ParsePrivateKeyText splits at offset 64, so the two must
  // change together.
  std::vector<std::uint8_t> bytes(key.public_key.begin(), key.public_key.end());
  bytes.insert(bytes.end(), key.private_key.begin(), key.private_key.end());
  return std::string(kPrivatePrefix) + EncodeBase64(bytes) + "\n";
}

std::optional<EcKeyPair> ParsePrivateKeyText(std::string_view text) {
  const auto bytes = LineBytes(text, kPrivatePrefix, 96);
  if (!bytes) return std::nullopt;
  EcKeyPair key;
  std::copy(bytes->begin(), bytes->begin() + 64, key.public_key.begin());
  std::copy(bytes->begin() + 64, bytes->end(), key.private_key.begin());
  return key;
}

std::string CreateKeyFile(std::u16string_view path) {
  const EcKeyPair key = GenerateEcKeyPair();
  const std::string text = PrivateKeyText(key);
  // Written before the public line is returned: if writing raises, the caller gets no public key
  // whose private half was not stored.
  WriteNewOwnerOnlyFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return PublicKeyLine(key.public_key);
}

EcKeyPair ReadKeyFile(std::u16string_view path) {
  // Read errors come out of ReadFileBytes as they are; the message below is for a file that was
  // read but holds no private key line.
  const std::optional<EcKeyPair> key = ParsePrivateKeyText(AsText(ReadFileBytes(path)));
  if (!key) throw Error(u"不是签名私钥文件: " + FromUtf8(NativePath(path)));
  return *key;
}

}  // namespace update
