#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "manifest/update_entry.h"
#include "platform/crypto/crypto.h"

namespace update {

// A program folder that holds update.pub takes only manifests signed with
// its key, whose sequence is not older than the last one it took, and only
// files whose SHA-256 the manifest lists. Without update.pub nothing of
// this applies.

// The file that keeps the last sequence the program folder took.
inline constexpr std::u16string_view kSequenceFileName = u"update.sequence";

// The key in the folder's update.pub; nothing when there is no such file.
// Raises Error when the file is there but holds no public key line.
[[nodiscard]] std::optional<EcPublicKey> ReadTrustedKey(const std::u16string& program_folder);

// Why a manifest page (its bytes as served, content encoding undone) with
// this sequence must not be taken; empty when it may.
[[nodiscard]] std::u16string ManifestRefusal(std::span<const std::uint8_t> served, const EcPublicKey& key,
                                             std::u16string_view sequence, const std::u16string& program_folder);

// Remembers the sequence of a page taken; raises Error when it cannot.
void KeepAcceptedSequence(const std::u16string& program_folder, std::u16string_view sequence);

// Why a file does not have the SHA-256 its entry lists, for the failure's
// detail ("<shown>: 应为 SHA-256 …,实际为 …"); empty when it has.
[[nodiscard]] std::u16string DigestMismatch(const UpdateEntry& entry, const std::u16string& shown,
                                            const std::u16string& actual);

}  // namespace update
