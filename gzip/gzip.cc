/*
 * Turns gzip response bodies into bytes, text or a saved image. The methods that take a whole body
 * copy it less its last 8 bytes, then have UnCompressByte swap that copy for what Inflate gives.
 * They ignore its result flag, so a body that does not decode goes on shortened. The download
 * method only adds the request in front of the same save step.
 */
#include "gzip/gzip.h"

#include <exception>
#include <new>
#include <optional>

#include "gzip/inflate.h"
#include "platform/console/console.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/http/http_request.h"
#include "platform/text/text_stream.h"

namespace update {
namespace {

// A gzip trailer is a CRC-32 and a length, four bytes each; the content inflates without them.
constexpr std::size_t kTrailerSize = 8;

// Needs at least 8 bytes: with fewer, the end of the range would lie before its start.
std::vector<std::uint8_t> WithoutTrailer(std::span<const std::uint8_t> member) {
  return {member.begin(), member.end() - static_cast<std::ptrdiff_t>(kTrailerSize)};
}

std::u16string LittleEndianCodeUnits(const std::vector<std::uint8_t>& bytes) {
  // The division rounds down, so 5 bytes give 2 units and the index 2 * i + 1 stays inside the
  // array.
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return text;
}

}  // namespace

bool gzip::UnCompressByte(std::vector<std::uint8_t>& ByteArray) const {
  std::optional<std::vector<std::uint8_t>> inflated = Inflate(ByteArray, ContentCoding::kGzip);
  // A complete member with no content inflates to an empty vector, not to nullopt, so both are
  // ruled out before the array is replaced.
  if (!inflated || inflated->empty()) return false;
  ByteArray = std::move(*inflated);
  return true;
}

std::vector<std::uint8_t> gzip::UnCompressBytes(std::span<const std::uint8_t> Data) const {
  if (Data.size() <= kTrailerSize) return {};
  // The handler serves the copy made here; memory that runs out while inflating already comes back
  // as false from UnCompressByte.
  try {
    std::vector<std::uint8_t> bytes = WithoutTrailer(Data);
    UnCompressByte(bytes);  // a body that does not decode goes on as it came, less 8
    return bytes;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::u16string gzip::UnCompressString(std::span<const std::uint8_t> ByteArray) const {
  if (ByteArray.size() <= kTrailerSize) throw Error(u"下标越界");
  std::vector<std::uint8_t> bytes = WithoutTrailer(ByteArray);
  UnCompressByte(bytes);
  return LittleEndianCodeUnits(bytes);
}

std::u16string gzip::ImageFile() { return UserHomeFolder() + u"\\图片2.gif"; }

void gzip::UnCompressImg(const HttpRequest& winhp) const {
  const std::vector<std::uint8_t>& body = winhp.ResponseBody();
  // Exactly 8 bytes pass and leave zero bytes to write.
  if (body.size() < kTrailerSize) throw Error(u"下标越界");
  std::vector<std::uint8_t> bytes = WithoutTrailer(body);
  UnCompressByte(bytes);
  WriteFileBytes(ImageFile(), bytes.data(), bytes.size());
}

void gzip::DownGzipImg(const std::u16string& url, const std::u16string& ck,
                       const std::u16string& host) const {
  HttpRequest request;
  request.Open(u"GET", url, false);
  request.SetOption(kOptionEnableRedirects, false);
  request.SetRequestHeader(u"Accept", u"*/*");
  request.SetRequestHeader(u"Accept-Language", u"zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3");
  request.SetRequestHeader(u"Connection", u"Keep-Alive");
  request.SetRequestHeader(u"Accept-Encoding", u"gzip,deflate,sdch");
  request.SetRequestHeader(u"Host", host);
  request.SetRequestHeader(u"Referer", u"http://" + host + u"/");
  request.SetRequestHeader(u"Cookie", ck);
  request.SetRequestHeader(u"User-Agent",
                           u"Mozilla/5.0 (Windows NT 6.1) AppleWebKit/535.1 (KHTML, like Gecko) "
                           u"Chrome/14.0.835.186 Safari/535.1");
  request.Send();
  request.WaitForResponse();
  // Reached only when the request has not thrown, so a failed one leaves an existing image file as
  // it was.
  UnCompressImg(request);
}

std::u16string gzip::GBKBytesToString(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  try {
    return DecodeBytes(bytes, kAnsiCharset);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace update
