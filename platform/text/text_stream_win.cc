// The text-stream conversions over the Windows code pages. The system's
// converter turns invalid bytes into "?" (code page 936) or the code page's
// default character, where ours must give U+FFFD: the byte structure of the
// double-byte code pages is walked here, and only well-formed runs are handed
// to MultiByteToWideChar, with MB_ERR_INVALID_CHARS. UTF-8, UTF-16, ASCII
// and Latin-1 are converted here directly, as ICU converts them.
#include <windows.h>

#include <array>
#include <cctype>
#include <climits>
#include <optional>
#include <string>

#include "platform/errors/error.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// Limits as in the ICU backend; MultiByteToWideChar counts in int.
constexpr std::size_t kLargestConversion = 0x3FFFFFF0;
// Runs handed to the converter in one call stay well below INT_MAX.
constexpr std::size_t kLargestRun = 64 * 1024 * 1024;
constexpr char16_t kReplacement = u'\uFFFD';

enum class Kind {
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kUtf16,  // byte-order mark decides; without one big-endian, as ICU reads it
  kAscii,
  kLatin1,
  kSingleByte,
  kDoubleByte,  // 932, 936, 949, 950: a lead byte and a trail byte
  kGb18030,
};

struct Charset {
  Kind kind;
  UINT code_page = 0;
};

// The name with letters upper-cased and everything but letters and digits
// dropped, as converters compare names: "utf-8", "UTF8" and "utf_8" are one.
std::string NormalName(std::u16string_view charset) {
  std::string name;
  for (const char16_t c : charset) {
    if (c >= u'a' && c <= u'z') {
      name += static_cast<char>(c - u'a' + 'A');
    } else if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
      name += static_cast<char>(c);
    } else if (c > 0x7F) {
      return {};  // no charset name holds other characters
    }
  }
  return name;
}

struct NamedCharset {
  const char* name;
  Charset charset;
};

constexpr NamedCharset kCharsets[] = {
    {"GBK", {Kind::kDoubleByte, 936}},        {"GB2312", {Kind::kDoubleByte, 936}},
    {"CP936", {Kind::kDoubleByte, 936}},      {"936", {Kind::kDoubleByte, 936}},
    {"MS936", {Kind::kDoubleByte, 936}},      {"WINDOWS936", {Kind::kDoubleByte, 936}},
    {"XGBK", {Kind::kDoubleByte, 936}},       {"GB231280", {Kind::kDoubleByte, 936}},
    {"CSGB2312", {Kind::kDoubleByte, 936}},   {"EUCCN", {Kind::kDoubleByte, 936}},
    {"GB18030", {Kind::kGb18030, 54936}},     {"54936", {Kind::kGb18030, 54936}},
    {"BIG5", {Kind::kDoubleByte, 950}},       {"CP950", {Kind::kDoubleByte, 950}},
    {"950", {Kind::kDoubleByte, 950}},        {"WINDOWS950", {Kind::kDoubleByte, 950}},
    {"CSBIG5", {Kind::kDoubleByte, 950}},     {"SHIFTJIS", {Kind::kDoubleByte, 932}},
    {"SJIS", {Kind::kDoubleByte, 932}},       {"CP932", {Kind::kDoubleByte, 932}},
    {"WINDOWS31J", {Kind::kDoubleByte, 932}}, {"MSKANJI", {Kind::kDoubleByte, 932}},
    {"EUCKR", {Kind::kDoubleByte, 949}},      {"CP949", {Kind::kDoubleByte, 949}},
    {"KSC56011987", {Kind::kDoubleByte, 949}}, {"UNICODE", {Kind::kUtf16Le}},
    {"UTF16LE", {Kind::kUtf16Le}},            {"UTF16BE", {Kind::kUtf16Be}},
    {"UNICODEFFFE", {Kind::kUtf16Be}},        {"UTF16", {Kind::kUtf16}},
    {"UTF8", {Kind::kUtf8}},                  {"65001", {Kind::kUtf8}},
    {"ASCII", {Kind::kAscii}},                {"USASCII", {Kind::kAscii}},
    {"US", {Kind::kAscii}},                   {"ISO646US", {Kind::kAscii}},
    {"20127", {Kind::kAscii}},                {"ISO88591", {Kind::kLatin1}},
    {"LATIN1", {Kind::kLatin1}},              {"L1", {Kind::kLatin1}},
    {"28591", {Kind::kLatin1}},               {"ISO88592", {Kind::kSingleByte, 28592}},
    {"ISO88595", {Kind::kSingleByte, 28595}}, {"ISO88597", {Kind::kSingleByte, 28597}},
    {"ISO885915", {Kind::kSingleByte, 28605}}, {"KOI8R", {Kind::kSingleByte, 20866}},
    {"KOI8U", {Kind::kSingleByte, 21866}},    {"IBM437", {Kind::kSingleByte, 437}},
    {"CP437", {Kind::kSingleByte, 437}},      {"IBM866", {Kind::kSingleByte, 866}},
    {"CP866", {Kind::kSingleByte, 866}},      {"WINDOWS874", {Kind::kSingleByte, 874}},
    {"TIS620", {Kind::kSingleByte, 874}},
};

Charset FindCharset(std::u16string_view charset) {
  const std::string name = NormalName(charset);
  if (!name.empty()) {
    for (const auto& named : kCharsets) {
      // A code page the system lacks (Wine 8 has no 54936) is not known.
      if (name == named.name && (named.charset.code_page == 0 || ::IsValidCodePage(named.charset.code_page))) {
        return named.charset;
      }
    }
    // windows-1250 ... windows-1258 and their cp names.
    for (const char* prefix : {"WINDOWS", "CP"}) {
      const std::string p = prefix;
      if (name.size() == p.size() + 4 && name.starts_with(p) && name.compare(p.size(), 3, "125") == 0 &&
          name.back() >= '0' && name.back() <= '8') {
        return {Kind::kSingleByte, static_cast<UINT>(1250 + (name.back() - '0'))};
      }
    }
  }
  throw Error(u"不支持的字符集: " + std::u16string(charset));
}

// ----- decoding -----

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::u16string DecodeUtf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::u16string text;
  text.reserve(bytes.size() / 2 + 1);
  const std::size_t whole = bytes.size() / 2 * 2;
  for (std::size_t i = 0; i < whole; i += 2) {
    const auto hi = big_endian ? bytes[i] : bytes[i + 1];
    const auto lo = big_endian ? bytes[i + 1] : bytes[i];
    text.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  // Unpaired surrogates are invalid, as a last odd byte is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      text[i] = kReplacement;
    }
  }
  if (whole != bytes.size()) text.push_back(kReplacement);
  return text;
}

// Bytes -> text through the system converter; nullopt when a byte sequence
// has no character there.
std::optional<std::u16string> SystemDecode(UINT code_page, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return std::u16string();
  const auto* source = reinterpret_cast<const char*>(bytes);
  const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, source, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::u16string text(static_cast<std::size_t>(n), u'\0');
  if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, source, static_cast<int>(size),
                            reinterpret_cast<wchar_t*>(text.data()), n) != n) {
    return std::nullopt;
  }
  return text;
}

// The lead bytes of a double-byte code page, as the system lists them.
struct LeadBytes {
  std::array<bool, 256> lead{};
};

const LeadBytes& LeadBytesOf(UINT code_page) {
  static const auto make = [](UINT cp) {
    LeadBytes table;
    for (int b = 0x80; b <= 0xFF; ++b) table.lead[b] = ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(b)) != 0;
    return table;
  };
  static const LeadBytes k932 = make(932), k936 = make(936), k949 = make(949), k950 = make(950);
  switch (code_page) {
    case 932: return k932;
    case 949: return k949;
    case 950: return k950;
    default: return k936;
  }
}

bool IsTrailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool IsGb18030Lead(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }
bool IsDigitByte(std::uint8_t b) { return b >= 0x30 && b <= 0x39; }

// The length of the well-formed sequence at `at`, or 0 when the byte there
// starts none: it then stands for one U+FFFD and the next byte is read anew.
std::size_t SequenceLength(const Charset& charset, std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint8_t b = bytes[at];
  const std::size_t left = bytes.size() - at;
  if (charset.kind == Kind::kGb18030) {
    if (b < 0x80) return 1;
    if (!IsGb18030Lead(b) || left < 2) return 0;
    if (IsTrailByte(bytes[at + 1])) return 2;
    if (left >= 4 && IsDigitByte(bytes[at + 1]) && IsGb18030Lead(bytes[at + 2]) && IsDigitByte(bytes[at + 3])) {
      return 4;
    }
    return 0;
  }
  if (charset.kind == Kind::kDoubleByte && LeadBytesOf(charset.code_page).lead[b]) {
    return left >= 2 && IsTrailByte(bytes[at + 1]) ? 2 : 0;
  }
  return 1;
}

// Each sequence of a run the converter refused on its own: those without a
// character become U+FFFD.
void DecodeSequenceBySequence(const Charset& charset, std::span<const std::uint8_t> run, std::u16string& text) {
  std::size_t at = 0;
  while (at < run.size()) {
    const std::size_t length = SequenceLength(charset, run, at);
    const auto decoded = SystemDecode(charset.code_page, run.data() + at, length);
    text += decoded ? *decoded : std::u16string(1, kReplacement);
    at += length;
  }
}

void DecodeRun(const Charset& charset, std::span<const std::uint8_t> run, std::u16string& text) {
  if (run.empty()) return;
  if (const auto decoded = SystemDecode(charset.code_page, run.data(), run.size())) {
    text += *decoded;
  } else {
    DecodeSequenceBySequence(charset, run, text);
  }
}

std::u16string DecodeCodePage(const Charset& charset, std::span<const std::uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  std::size_t run_start = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = SequenceLength(charset, bytes, at);
    if (length == 0) {
      DecodeRun(charset, bytes.subspan(run_start, at - run_start), text);
      text.push_back(kReplacement);
      run_start = ++at;
      continue;
    }
    at += length;
    if (at - run_start >= kLargestRun) {
      DecodeRun(charset, bytes.subspan(run_start, at - run_start), text);
      run_start = at;
    }
  }
  DecodeRun(charset, bytes.subspan(run_start), text);
  return text;
}

std::u16string Decode(const Charset& charset, std::span<const std::uint8_t> bytes) {
  switch (charset.kind) {
    case Kind::kUtf8:
      return FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    case Kind::kUtf16Le:
      return DecodeUtf16(bytes, false);
    case Kind::kUtf16Be:
      return DecodeUtf16(bytes, true);
    case Kind::kUtf16:
      if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return DecodeUtf16(bytes.subspan(2), false);
      return DecodeUtf16(bytes, true);
    case Kind::kAscii:
    case Kind::kLatin1: {
      std::u16string text(bytes.size(), u'\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[i] = charset.kind == Kind::kAscii && bytes[i] > 0x7F ? kReplacement : char16_t(bytes[i]);
      }
      return text;
    }
    default:
      return DecodeCodePage(charset, bytes);
  }
}

// ----- encoding -----

void AppendUtf16(std::vector<std::uint8_t>& bytes, char16_t u, bool big_endian) {
  const auto hi = static_cast<std::uint8_t>(u >> 8);
  const auto lo = static_cast<std::uint8_t>(u & 0xFF);
  bytes.push_back(big_endian ? hi : lo);
  bytes.push_back(big_endian ? lo : hi);
}

// The text with each unpaired surrogate replaced; counts them.
std::u16string WithoutUnpaired(std::u16string_view text, char16_t replacement, std::size_t& replaced) {
  std::u16string out(text);
  replaced = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsHighSurrogate(out[i]) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(out[i]) || IsLowSurrogate(out[i])) {
      out[i] = replacement;
      ++replaced;
    }
  }
  return out;
}

// The text with every character outside the Basic Multilingual Plane (and
// every unpaired surrogate) as one "?": the code pages that use this hold
// none of them, and the system would give one "?" per code unit. Counts them.
std::u16string BmpOnly(std::u16string_view text, std::size_t& replaced) {
  std::u16string out;
  out.reserve(text.size());
  replaced = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
      out.push_back(u'?');
      ++replaced;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Text -> bytes through the system converter; `used_default` says whether
// a character had no bytes of its own there.
std::vector<std::uint8_t> SystemEncode(const Charset& charset, std::u16string_view text, bool& used_default) {
  used_default = false;
  std::vector<std::uint8_t> bytes;
  // GB18030 holds every character: the converter takes no default there.
  const bool whole_unicode = charset.kind == Kind::kGb18030;
  const DWORD flags = whole_unicode ? 0 : WC_NO_BEST_FIT_CHARS;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t size = std::min(text.size() - from, kLargestRun);
    // A piece never ends between the halves of a surrogate pair.
    if (from + size < text.size() && IsHighSurrogate(text[from + size - 1])) --size;
    const auto* source = reinterpret_cast<const wchar_t*>(text.data() + from);
    BOOL used = FALSE;
    BOOL* used_flag = whole_unicode ? nullptr : &used;
    const char* default_char = whole_unicode ? nullptr : "?";
    const int n = ::WideCharToMultiByte(charset.code_page, flags, source, static_cast<int>(size), nullptr, 0,
                                        default_char, used_flag);
    if (n <= 0) throw Error(u"字符集转换失败");
    const std::size_t old = bytes.size();
    bytes.resize(old + static_cast<std::size_t>(n));
    if (::WideCharToMultiByte(charset.code_page, flags, source, static_cast<int>(size),
                              reinterpret_cast<char*>(bytes.data() + old), n, default_char, used_flag) != n) {
      throw Error(u"字符集转换失败");
    }
    used_default = used_default || used;
    from += size;
  }
  return bytes;
}

// The bytes and whether any character lacked its own.
std::vector<std::uint8_t> Encode(const Charset& charset, std::u16string_view text, bool& lacking) {
  lacking = false;
  std::vector<std::uint8_t> bytes;
  switch (charset.kind) {
    case Kind::kUtf8: {
      std::size_t unpaired = 0;
      const std::string utf8 = ToUtf8(WithoutUnpaired(text, kReplacement, unpaired));
      lacking = unpaired > 0;
      return {utf8.begin(), utf8.end()};
    }
    case Kind::kUtf16:
    case Kind::kUtf16Le:
    case Kind::kUtf16Be: {
      std::size_t unpaired = 0;
      const std::u16string checked = WithoutUnpaired(text, kReplacement, unpaired);
      lacking = unpaired > 0;
      bytes.reserve(text.size() * 2 + 2);
      // ICU's "UTF-16" writes a byte-order mark and the machine's order.
      if (charset.kind == Kind::kUtf16) AppendUtf16(bytes, u'\uFEFF', false);
      for (const char16_t u : checked) AppendUtf16(bytes, u, charset.kind == Kind::kUtf16Be);
      return bytes;
    }
    case Kind::kAscii:
    case Kind::kLatin1: {
      const char16_t largest = charset.kind == Kind::kAscii ? 0x7F : 0xFF;
      std::size_t replaced = 0;
      const std::u16string bmp = BmpOnly(text, replaced);
      lacking = replaced > 0;
      bytes.reserve(bmp.size());
      for (const char16_t u : bmp) {
        lacking = lacking || u > largest;
        bytes.push_back(u > largest ? std::uint8_t{'?'} : static_cast<std::uint8_t>(u));
      }
      return bytes;
    }
    default: {
      std::size_t replaced = 0;
      const std::u16string prepared = charset.kind == Kind::kGb18030 ? WithoutUnpaired(text, u'?', replaced)
                                                                     : BmpOnly(text, replaced);
      bool used_default = false;
      bytes = SystemEncode(charset, prepared, used_default);
      lacking = replaced > 0 || used_default;
      return bytes;
    }
  }
}

void DropByteOrderMark(std::u16string& text) {
  if (!text.empty() && text.front() == u'\uFEFF') text.erase(0, 1);
}

}  // namespace

std::u16string DecodeBytes(std::span<const std::uint8_t> bytes, std::u16string_view charset) {
  const Charset found = FindCharset(charset);
  if (bytes.empty()) return {};
  if (bytes.size() > kLargestConversion) throw Error(u"文本过大,无法转换");
  std::u16string text = Decode(found, bytes);
  DropByteOrderMark(text);
  return text;
}

std::vector<std::uint8_t> EncodeText(std::u16string_view text, std::u16string_view charset) {
  const Charset found = FindCharset(charset);
  if (text.empty()) return {};
  if (text.size() > kLargestConversion / 4) throw Error(u"文本过大,无法转换");
  bool lacking = false;
  try {
    return Encode(found, text, lacking);
  } catch (const Error&) {
    throw Error(u"字符集转换失败: " + std::u16string(charset));
  }
}

bool CanEncodeText(std::u16string_view text, std::u16string_view charset) {
  const Charset found = FindCharset(charset);
  if (text.empty()) return true;
  if (text.size() > kLargestConversion / 4) return false;
  bool lacking = false;
  try {
    (void)Encode(found, text, lacking);
  } catch (const Error&) {
    return false;
  }
  return !lacking;
}

}  // namespace update
