/*
 * Keeps the short text that lets a later run continue a partial download. Reading turns every
 * failure into an empty result, so callers have one case to test for.
 */
#include "updater/download_validator.h"

#include <exception>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {

std::u16string ReadDownloadValidator(std::u16string_view path) {
  try {
    if (!PathExists(path)) return {};
    // One more byte than a validator may have tells a longer file apart.
    std::string bytes;
    ReadFilePartInBlocks(path, 0, kMaxValidatorBytes + 1, kMaxValidatorBytes + 1,
                         [&](const std::uint8_t* data, std::size_t size) {
                           bytes.append(reinterpret_cast<const char*>(data), size);
                         });
    // A file of exactly 4096 bytes passes; one of 4097 or more is refused.
    if (bytes.size() > kMaxValidatorBytes) return {};
    return FromUtf8(bytes);
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

void RemoveQuietly(std::u16string_view path) {
  try {
    if (PathExists(path)) RemoveFile(path);
  } catch (const std::exception&) {
  }
}

}  // namespace

void KeepDownloadValidator(const std::u16string& path, std::u16string_view validator) {
  if (validator.empty()) {
    RemoveQuietly(path);
    return;
  }
  try {
    const std::string bytes = ToUtf8(validator);
    WriteFileBytes(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  } catch (const std::exception&) {
    // A failed write may leave a cut text behind, which must not be taken for a validator later.
    RemoveQuietly(path);
  }
}

}  // namespace update
