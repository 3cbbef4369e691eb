#include "http/response_decoding.h"

#include "common/search.h"
#include "common/text_decoding.h"
#include "common/strings.h"
#include "gzip/inflate.h"
#include "platform/error.h"

namespace update {
namespace {

ContentCoding NamedCoding(const std::u16string& headers) {
  const std::u16string value =
      GetSubMatch(headers, u"Content-Encoding:[ \\t]{0,}([^\\r\\n]{0,})", -1);
  return dinstr(std::u16string_view(value), u"deflate") > 0 ? ContentCoding::kDeflate
                                                            : ContentCoding::kGzip;
}

}  // namespace

std::u16string DecodeResponseText(std::span<const std::uint8_t> body, std::u16string_view charset,
                                  const std::u16string& headers) {
  if (dinstr(1, headers, u"Content-Encoding") == 0) return BytesToBstr(body, charset);
  InflateResult inflated = InflateBody(body, NamedCoding(headers));
  switch (inflated.outcome) {
    case InflateOutcome::kInflated:
      return BytesToBstr(inflated.bytes, charset);
    case InflateOutcome::kNotEncoded:
      return BytesToBstr(body, charset);
    case InflateOutcome::kTooLarge:
      break;
  }
  throw Error(u"解压后的响应正文超过 " + DecimalText(static_cast<long long>(kMaxInflatedSize >> 20)) +
              u" MiB 的上限");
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
