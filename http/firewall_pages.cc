#include "http/firewall_pages.h"

#include <array>
#include <exception>
#include <string>
#include <vector>

#include "common/search.h"
#include "platform/text_stream.h"

namespace update {
namespace {

constexpr std::array<std::u16string_view, 4> kReloadPhrases = {u"页面重载开启", u"頁面重載開啓", u"频繁刷新限制",
                                                               u"頻繁刷新限制"};
constexpr std::u16string_view kAttackPhrase = u"当前访问疑似黑客攻击";
constexpr std::array<std::u16string_view, 2> kForbiddenPhrases = {u"Forbidden, Please turn off CC",
                                                                  u"Forbidden, Please Refresh"};
// The same in lower case, as the bytes are compared.
constexpr std::array<std::string_view, 2> kForbiddenLower = {"forbidden, please turn off cc",
                                                             "forbidden, please refresh"};

constexpr std::size_t kReloadPageUnits = 5120;
constexpr std::size_t kForbiddenPageUnits = 1024;

bool Contains(const std::u16string& text, std::u16string_view phrase) { return dinstr(text, phrase) > 0; }

template <typename Phrases>
bool ContainsAny(const std::u16string& text, const Phrases& phrases) {
  for (const std::u16string_view phrase : phrases) {
    if (Contains(text, phrase)) return true;
  }
  return false;
}

// The bytes of each phrase in ideographs, in GBK and in UTF-8, made once.
// Empty when one of them has no bytes there: then no body is decided on its
// bytes.
const std::vector<std::string>& EncodedIdeographPhrases() {
  static const std::vector<std::string> encoded = [] {
    std::vector<std::u16string_view> phrases(kReloadPhrases.begin(), kReloadPhrases.end());
    phrases.push_back(kAttackPhrase);
    std::vector<std::string> all;
    try {
      for (const std::u16string_view phrase : phrases) {
        for (const std::u16string_view charset : {u"GBK", u"UTF-8"}) {
          if (!CanEncodeText(phrase, charset)) return std::vector<std::string>();
          const std::vector<std::uint8_t> bytes = EncodeText(phrase, charset);
          all.emplace_back(bytes.begin(), bytes.end());
        }
      }
    } catch (const std::exception&) {
      return std::vector<std::string>();
    }
    return all;
  }();
  return encoded;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f'); }

// Whether `word` (lower-case ASCII) starts at `at`, compared as the
// case-insensitive search and the patterns compare: an s may also be the
// long s, a k the Kelvin sign, each in UTF-8.
bool WordAt(std::string_view bytes, std::size_t at, std::string_view word) {
  for (const char letter : word) {
    if (at < bytes.size() && LowerAscii(bytes[at]) == letter) {
      ++at;
    } else if (letter == 's' && bytes.substr(at, 2) == "\xC5\xBF") {
      at += 2;
    } else if (letter == 'k' && bytes.substr(at, 3) == "\xE2\x84\xAA") {
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool HoldsWord(std::string_view bytes, std::string_view word) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (WordAt(bytes, at, word)) return true;
  }
  return false;
}

// Comments, which decoding removes (joining the text around them), "&#"
// references and "\u" escapes, which it turns into characters.
bool HoldsWhatDecodingResolves(std::string_view bytes) {
  if (bytes.find("<!--") != std::string_view::npos) return true;
  for (std::size_t at = bytes.find("&#"); at != std::string_view::npos; at = bytes.find("&#", at + 1)) {
    if (at + 2 < bytes.size() && (IsHexDigit(bytes[at + 2]) || LowerAscii(bytes[at + 2]) == 'x')) return true;
  }
  for (std::size_t at = bytes.find("\\u"); at != std::string_view::npos; at = bytes.find("\\u", at + 1)) {
    if (at + 2 < bytes.size() && IsHexDigit(bytes[at + 2])) return true;
  }
  return false;
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return upper;
}

// Charsets whose characters come each from its own bytes, the same bytes
// every time: GBK (as the converter names its aliases here) and UTF-8.
bool DecidedOnBytes(std::u16string_view charset) {
  const std::u16string upper = UpperAscii(charset);
  return upper.empty() || upper == u"GBK" || upper == u"GB2312" || upper == u"CP936" || upper == u"UTF-8";
}

}  // namespace

std::int32_t FirewallWait(const std::u16string& text) {
  const std::size_t n = text.size();
  if (n < kReloadPageUnits && ContainsAny(text, kReloadPhrases)) return 3000;
  if (Contains(text, kAttackPhrase)) return 10000;
  if (n < kForbiddenPageUnits && ContainsAny(text, kForbiddenPhrases)) return 1000;
  return 0;
}

bool MayHoldFirewallPhrase(std::span<const std::uint8_t> body, std::u16string_view charset,
                           std::u16string_view headers) {
  const std::vector<std::string>& phrases = EncodedIdeographPhrases();
  if (phrases.empty() || !DecidedOnBytes(charset)) return true;
  if (dinstr(1, headers, u"Content-Encoding") > 0) return true;
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  // With no charset given, a meta tag may name another one to decode in.
  if (charset.empty() && HoldsWord(bytes, "charset=")) return true;
  if (HoldsWhatDecodingResolves(bytes)) return true;
  for (const std::string& phrase : phrases) {
    if (bytes.find(phrase) != std::string_view::npos) return true;
  }
  for (const std::string_view phrase : kForbiddenLower) {
    if (HoldsWord(bytes, phrase)) return true;
  }
  return false;
}

}  // namespace update
