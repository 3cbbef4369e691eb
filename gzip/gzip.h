#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace update {

class HttpRequest;

// Decompression of gzip response bodies. Keeps no state between calls; the
// output of one call is capped at kMaxInflatedSize (gzip/inflate.h), and a
// body over the cap is treated as one that does not decode.
class gzip {
 public:
  // Decompresses a gzip member whose 8-byte trailer is already dropped. On
  // success the array holds exactly the decompressed bytes; on failure (not
  // gzip, nothing inflated, over the cap) it is unchanged and false is given.
  bool UnCompressByte(std::vector<std::uint8_t>& ByteArray) const;

  // A whole gzip member, trailer included: the decompressed bytes; for a body
  // that does not decode, the body less its last 8 bytes; for 8 bytes or
  // fewer, nothing.
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] std::vector<std::uint8_t> UnCompressBytes(std::span<const std::uint8_t> Data) const;

  // As UnCompressBytes, then each pair of bytes, low byte first, taken as one
  // UTF-16 code unit (an odd last byte is dropped). Raises Error for 8 bytes
  // or fewer.
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] std::u16string UnCompressString(std::span<const std::uint8_t> ByteArray) const;

  // Save a decompressed response body (the body less 8 bytes when it does
  // not decode) as ImageFile(). Failures reach the caller.
  // Kept for completeness: nothing on the run path calls it.
  void UnCompressImg(const HttpRequest& winhp) const;
  // Fetches `url` with a request of its own (redirects not followed, the
  // given cookie and host headers) and saves its body as UnCompressImg does.
  // Kept for completeness: nothing on the run path calls it.
  void DownGzipImg(const std::u16string& url, const std::u16string& ck,
                   const std::u16string& host) const;
  // The fixed file of the two above: "图片2.gif" in the user's home folder.
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] static std::u16string ImageFile();

 private:
  // GBK (code page 936) text; the empty text for no bytes or a failed conversion.
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] static std::u16string GBKBytesToString(std::span<const std::uint8_t> bytes);
};

}  // namespace update
