/*
 * Computes file checksums as text by streaming the file in 256 KiB blocks into running sums, so
 * memory use does not grow with the file. The digest bytes then go through LowerHex.
 */
#include "signing/file_sha256.h"

#include <algorithm>

#include "common/checksum.h"
#include "platform/crypto/crypto.h"
#include "platform/files/file_system.h"

namespace update {

std::u16string LowerHex(std::span<const std::uint8_t> bytes) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

bool IsSha256Text(std::u16string_view text) {
  // Upper-case digits are refused, so an accepted text can be compared directly with the output of
  // LowerHex.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char16_t c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
         });
}

std::u16string FileSHA256(std::u16string_view path) {
  // Tested before reading, so a missing file gives empty text while an empty file still gets a
  // real digest.
  if (!OrdinaryFileExists(path)) return {};
  Sha256 digest;
  ReadFileInBlocks(path, 256 * 1024,
                   [&](const std::uint8_t* data, std::size_t n) { digest.Update({data, n}); });
  return LowerHex(digest.Finish());
}

FileSums FileCRC32AndSHA256(std::u16string_view path) {
  if (!OrdinaryFileExists(path)) return {};
  RunningCRC32 crc;
  Sha256 digest;
  // Both sums take the same blocks in the same order and so describe the same bytes, even if the
  // file changes between two reads.
  ReadFileInBlocks(path, 256 * 1024, [&](const std::uint8_t* data, std::size_t n) {
    crc.Add(data, n);
    digest.Update({data, n});
  });
  return {crc.Text(), LowerHex(digest.Finish())};
}

}  // namespace update
