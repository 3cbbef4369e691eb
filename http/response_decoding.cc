#include "http/response_decoding.h"

#include "common/search.h"
#include "common/text_decoding.h"
#include "gzip/inflate.h"

namespace update {
namespace {

ContentCoding NamedCoding(const std::u16string& headers) {
  const std::u16string value =
      GetSubMatch(headers, u"Content-Encoding:[ \\t]{0,}([^\\r\\n]{0,})", -1);
  return dinstr(std::u16string_view(value), u"deflate") > 0 ? ContentCoding::kDeflate
                                                            : ContentCoding::kGzip;
}

}  // namespace

std::u16string BytesToBstrC(std::span<const std::uint8_t> body, std::u16string_view charset,
                            const std::u16string& headers) {
  try {
    if (dinstr(1, headers, u"Content-Encoding") == 0) return BytesToBstr(body, charset);
    const auto decoded = Inflate(body, NamedCoding(headers));
    return decoded ? BytesToBstr(*decoded, charset) : BytesToBstr(body, charset);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace update
