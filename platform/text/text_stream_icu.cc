// The text-stream conversions over ICU converters.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

#include "platform/errors/error.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// ICU's one-call conversions count in 32-bit lengths.
constexpr std::size_t kLargestConversion = 0x3FFFFFF0;

struct ConverterDeleter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterDeleter>;

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The converter name ICU knows for one of the system's charset names.
std::string IcuName(std::u16string_view charset) {
  const std::string upper = UpperAscii(ToUtf8(charset));
  if (upper == "GBK" || upper == "GB2312" || upper == "CP936") return "windows-936";
  if (upper == "UNICODE") return "UTF-16LE";
  if (upper == "BIG5") return "windows-950";
  return upper;
}

ConverterPtr OpenConverter(std::u16string_view charset) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = IcuName(charset);
  ConverterPtr converter(name.empty() ? nullptr : ucnv_open(name.c_str(), &status));
  if (!converter || U_FAILURE(status)) {
    throw Error(u"不支持的字符集: " + std::u16string(charset));
  }
  return converter;
}

// ICU's own callbacks pass over default-ignorable characters (U+200B,
// U+FEFF inside a text, ...) in silence, as if the charset held them as
// nothing: these two treat them as any other character the charset lacks.
void StopAtMissing(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
                   UConverterCallbackReason, UErrorCode*) {}

void SubstituteMissing(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                       UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // a reset, close or clone: nothing to write
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, status);
}

void DropByteOrderMark(std::u16string& text) {
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
}

}  // namespace

std::u16string DecodeBytes(std::span<const std::uint8_t> bytes, std::u16string_view charset) {
  ConverterPtr converter = OpenConverter(charset);
  if (bytes.empty()) return {};
  if (bytes.size() > kLargestConversion) throw Error(u"文本过大,无法转换");
  // The charsets here give at most one code unit per byte; a converter that
  // gives more says how many, and the conversion runs again.
  std::u16string text(bytes.size() + 16, u'\0');
  for (int attempt = 0;; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()),
                                    static_cast<int32_t>(text.size()), reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      ucnv_resetToUnicode(converter.get());
      text.assign(static_cast<std::size_t>(n) + 16, u'\0');
      continue;
    }
    if (U_FAILURE(status)) throw Error(u"字符集转换失败: " + std::u16string(charset));
    text.resize(static_cast<std::size_t>(n));
    break;
  }
  DropByteOrderMark(text);
  return text;
}

std::vector<std::uint8_t> EncodeText(std::u16string_view text, std::u16string_view charset) {
  ConverterPtr converter = OpenConverter(charset);
  if (text.empty()) return {};
  if (text.size() > kLargestConversion / 4) throw Error(u"文本过大,无法转换");
  std::vector<std::uint8_t> bytes(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter.get())) + 16);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), SubstituteMissing, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw Error(u"字符集转换失败: " + std::u16string(charset));
  int32_t n = ucnv_fromUChars(converter.get(), reinterpret_cast<char*>(bytes.data()),
                              static_cast<int32_t>(bytes.size()),
                              reinterpret_cast<const UChar*>(text.data()),
                              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) throw Error(u"字符集转换失败: " + std::u16string(charset));
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

bool CanEncodeText(std::u16string_view text, std::u16string_view charset) {
  ConverterPtr converter = OpenConverter(charset);
  UErrorCode status = U_ZERO_ERROR;
  // The stop callback turns a missing character into a failure instead of
  // the substitute.
  ucnv_setFromUCallBack(converter.get(), StopAtMissing, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  char buffer[1024];
  const UChar* source = reinterpret_cast<const UChar*>(text.data());
  const UChar* const end = source + text.size();
  while (true) {
    char* target = buffer;
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.get(), &target, buffer + sizeof buffer, &source, end, nullptr, /*flush=*/true,
                     &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(status);
  }
}

}  // namespace update
