#include "common/file_routines.h"

#include <limits>

#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"

namespace update {

std::u16string ReadTextFile(std::u16string_view path, bool line_breaks) {
  if (!OrdinaryFileExists(path)) return {};
  // GBK trail bytes never take the value of CR or LF, so lines can be split
  // after decoding.
  const std::u16string text = DecodeBytes(ReadFileBytes(path), kAnsiCharset);
  std::u16string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // A file written on Linux ends its lines with LF alone; left in, the LF
    // would become part of the manifest address.
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == std::u16string::npos) end = text.size();
    if (line_breaks) result += u"\r\n";
    result.append(text, at, end - at);
    at = end + 1;
    if (end < text.size() && text[end] == u'\r' && at < text.size() && text[at] == u'\n') ++at;
  }
  return result;
}

std::u16string WriteBytesFile(std::u16string_view path, const std::vector<std::uint8_t>& data) {
  try {
    WriteFileBytes(path, data.data(), data.size());
  } catch (...) {
  }
  return {};
}

void WriteTextFile(std::u16string_view path, std::u16string_view text) {
  try {
    const std::vector<std::uint8_t> bytes = EncodeText(text, kAnsiCharset);
    WriteFileBytes(path, bytes.data(), bytes.size());
  } catch (...) {
  }
}

std::int32_t FileSizeByHandle(std::u16string_view path) {
  const std::optional<std::uint64_t> size = SizeOfOpenedFile(path);
  if (!size) return -1;
  // Only the low 32 bits, as the handle call gives them.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*size & 0xFFFFFFFFu));
}

std::int32_t FileSizeByFileObject(std::u16string_view path) {
  try {
    if (!PathExists(path) || FolderExists(path)) return 0;
    const std::uint64_t size = FileSize(path);
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(size);
  } catch (...) {
    return 0;
  }
}

std::int32_t ReadFileLength(std::u16string_view path) {
  try {
    if (!OrdinaryFileExists(path)) return 0;
    // Counted block by block: the bytes are not handed back, so they need
    // not be held.
    std::uint64_t total = 0;
    ReadFileInBlocks(path, 1 << 20, [&](const std::uint8_t*, std::size_t n) { total += n; });
    if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(total);
  } catch (...) {
    return 0;
  }
}

}  // namespace update
