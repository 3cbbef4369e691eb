#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// A response body as text. When the header block names a content encoding
// the body is decompressed first: as deflate when the encoding says so, as
// gzip otherwise; a body that is not in that encoding is used as it came.
// Then it is decoded in `charset` (found from the body when empty), with
// comments removed and character references resolved. Never raises: the
// empty text on failure.
[[nodiscard]] std::u16string BytesToBstrC(std::span<const std::uint8_t> body,
                                          std::u16string_view charset,
                                          const std::u16string& headers);

// The body with the content encoding its header block names undone, as
// BytesToBstrC decodes it before the charset: the inflated bytes, or the
// body as it came when it names none or is not in that encoding. Raises
// Error as DecodeResponseText does for content over the cap.
[[nodiscard]] std::vector<std::uint8_t> ContentDecodedBody(std::span<const std::uint8_t> body,
                                                           const std::u16string& headers);
// The same for a body the caller gives up: one that names no encoding, or
// is not in it, comes back as it is, without a copy.
[[nodiscard]] std::vector<std::uint8_t> ContentDecodedBody(std::vector<std::uint8_t>&& body,
                                                           const std::u16string& headers);

// As BytesToBstrC, but a compressed body whose content would exceed the
// in-memory cap (kMaxInflatedSize) raises Error saying so: such a body was
// not read, and must not pass for an empty page.
[[nodiscard]] std::u16string DecodeResponseText(std::span<const std::uint8_t> body,
                                          std::u16string_view charset,
                                          const std::u16string& headers);

}  // namespace update
