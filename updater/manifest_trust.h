#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"
#include "manifest/page_expiry.h"
#include "manifest/update_entry.h"
#include "platform/crypto/crypto.h"

namespace update {

// A program folder that holds update.pub takes only manifests signed with
// one of its keys, not past their expiry when they have one, whose sequence
// is not older than the last one it took, and only files whose SHA-256 the
// manifest lists. Without update.pub nothing of this applies.

// The file that keeps the last sequence the program folder took.
inline constexpr std::u16string_view kSequenceFileName = u"update.sequence";

// The reason a page past its expiry is refused with ("更新异常:" before it).
inline constexpr std::u16string_view kManifestExpired = u"清单已过期";

// The keys of a folder's update.pub, one or more: a page signed by any of
// them is taken (so a release can trust the next key before pages switch
// to it).
using TrustedKeys = std::vector<EcPublicKey>;

// The keys in the folder's update.pub; nothing when there is no such file.
// Raises Error when the file is there and a line of it is no public key
// line, or it holds none.
[[nodiscard]] std::optional<TrustedKeys> ReadTrustedKeys(const std::u16string& program_folder);

// Why a manifest page (its bytes as served, content encoding undone), read
// as `manifest`, must not be taken at `now`; empty when it may.
[[nodiscard]] std::u16string ManifestRefusal(std::span<const std::uint8_t> served, const TrustedKeys& keys,
                                             const Manifest& manifest, const std::u16string& program_folder,
                                             PageTime now);

// Remembers the sequence of a page taken, replacing the file's content at
// once (a crash leaves the old sequence or the new one); raises Error when
// it cannot.
void KeepAcceptedSequence(const std::u16string& program_folder, std::u16string_view sequence);

// Why a file does not have the SHA-256 its entry lists, for the failure's
// detail ("<shown>: 应为 SHA-256 …,实际为 …"); empty when it has.
[[nodiscard]] std::u16string DigestMismatch(const UpdateEntry& entry, const std::u16string& shown,
                                            const std::u16string& actual);

}  // namespace update
