#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/crypto.h"

namespace update {

// The keys of signed manifests, as text.
//
// A public key is one line: "update-ecdsa-p256 " and the Base64 of the
// point's X and Y. `update.pub` in a program folder holds one or more such
// lines (several while a key is being replaced).
// A private key file holds one line: "update-ecdsa-p256-private " and the
// Base64 of X, Y and the private scalar d.

inline constexpr std::u16string_view kPublicKeyFileName = u"update.pub";

[[nodiscard]] std::string PublicKeyLine(const EcPublicKey& key);
// Nothing unless the text is one such line (a line end after it, CR LF or
// LF, and blanks around it are allowed).
[[nodiscard]] std::optional<EcPublicKey> ParsePublicKeyLine(std::string_view text);
// The keys of a text of such lines (LF or CR LF; blank lines skipped);
// nothing unless every other line is a key and there is at least one.
[[nodiscard]] std::optional<std::vector<EcPublicKey>> ParsePublicKeyLines(std::string_view text);

[[nodiscard]] std::string PrivateKeyText(const EcKeyPair& key);
[[nodiscard]] std::optional<EcKeyPair> ParsePrivateKeyText(std::string_view text);

// Makes a new key pair and writes its private key to a new file at `path`
// that only its owner may read; raises Error ("文件已存在" for a path that
// is taken: a key is never overwritten). Gives the public key line.
[[nodiscard]] std::string CreateKeyFile(std::u16string_view path);

// The key pair in the private key file at `path`; raises Error when the
// file cannot be read or holds no such key.
[[nodiscard]] EcKeyPair ReadKeyFile(std::u16string_view path);

}  // namespace update
