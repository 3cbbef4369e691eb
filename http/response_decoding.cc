/*
 * Undoes the content encoding named in a response's header block and, for the text functions,
 * decodes the result in a charset. Every public function goes through Inflated, which gives bytes
 * only when decompression took place; otherwise the body is used as it was handed in. No state is
 * kept between calls.
 */
#include "http/response_decoding.h"

#include "common/search.h"
#include "common/text_decoding.h"
#include "common/strings.h"
#include "gzip/inflate.h"
#include "platform/errors/error.h"

#include <optional>

namespace update {
namespace {

// Any value without "deflate" counts as gzip, so "br" is tried as gzip too.
ContentCoding NamedCoding(const std::u16string& headers) {
  const std::u16string value =
      GetSubMatch(headers, u"Content-Encoding:[ \\t]{0,}([^\\r\\n]{0,})", -1);
  return dinstr(std::u16string_view(value), u"deflate") > 0 ? ContentCoding::kDeflate
                                                            : ContentCoding::kGzip;
}

// The inflated body; nothing when it is to be used as it came.
std::optional<std::vector<std::uint8_t>> Inflated(std::span<const std::uint8_t> body, const std::u16string& headers) {
  // A loose test: the name passes even inside another header's value, and it is then InflateBody's
  // kNotEncoded that leaves the body as it came.
  if (dinstr(1, headers, u"Content-Encoding") == 0) return std::nullopt;
  InflateResult inflated = InflateBody(body, NamedCoding(headers));
  switch (inflated.outcome) {
    case InflateOutcome::kInflated:
      // A member of a local is not moved implicitly; without std::move the whole content would be
      // copied.
      return std::move(inflated.bytes);
    case InflateOutcome::kNotEncoded:
      return std::nullopt;
    case InflateOutcome::kTooLarge:
      break;
  }
  throw Error(u"解压后的响应正文超过 " + DecimalText(static_cast<long long>(kMaxInflatedSize >> 20)) +
              u" MiB 的上限");
}

}  // namespace

std::vector<std::uint8_t> ContentDecodedBody(std::span<const std::uint8_t> body, const std::u16string& headers) {
  std::optional<std::vector<std::uint8_t>> inflated = Inflated(body, headers);
  return inflated ? std::move(*inflated) : std::vector<std::uint8_t>(body.begin(), body.end());
}

std::vector<std::uint8_t> ContentDecodedBody(std::vector<std::uint8_t>&& body, const std::u16string& headers) {
  std::optional<std::vector<std::uint8_t>> inflated = Inflated(body, headers);
  // The span given to Inflated borrows from body, so body may be moved from only after that call.
  return inflated ? std::move(*inflated) : std::move(body);
}

std::u16string DecodeResponseText(std::span<const std::uint8_t> body, std::u16string_view charset,
                                  const std::u16string& headers) {
  const std::optional<std::vector<std::uint8_t>> inflated = Inflated(body, headers);
  return inflated ? BytesToBstr(*inflated, charset) : BytesToBstr(body, charset);
}

std::u16string BytesToBstrC(std::span<const std::uint8_t> body, std::u16string_view charset,
                            const std::u16string& headers) {
  try {
    return DecodeResponseText(body, charset, headers);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace update
