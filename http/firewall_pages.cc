#include "http/firewall_pages.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "common/search.h"
#include "platform/text/ascii.h"
#include "platform/text/text_stream.h"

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

// The bytes of each phrase in ideographs, in GBK and in UTF-8, by their
// first byte, made once. Empty when one of them has no bytes there: then no
// body is decided on its bytes.
using PhrasesByFirstByte = std::array<std::vector<std::string>, 256>;

const std::optional<PhrasesByFirstByte>& EncodedIdeographPhrases() {
  static const std::optional<PhrasesByFirstByte> encoded = []() -> std::optional<PhrasesByFirstByte> {
    std::vector<std::u16string_view> phrases(kReloadPhrases.begin(), kReloadPhrases.end());
    phrases.push_back(kAttackPhrase);
    PhrasesByFirstByte all;
    try {
      for (const std::u16string_view phrase : phrases) {
        for (const std::u16string_view charset : {u"GBK", u"UTF-8"}) {
          if (!CanEncodeText(phrase, charset)) return std::nullopt;
          const std::vector<std::uint8_t> bytes = EncodeText(phrase, charset);
          if (bytes.empty()) return std::nullopt;
          all[bytes.front()].emplace_back(bytes.begin(), bytes.end());
        }
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return all;
  }();
  return encoded;
}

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

// What may start at `at`: a phrase, or a comment, an "&#" reference or a
// "\u" escape, which decoding resolves (removing a comment joins the text
// around it), or with `meta` a charset a meta tag names.
bool MayStartAt(std::string_view bytes, std::size_t at, const PhrasesByFirstByte& ideographs, bool meta) {
  const char c = bytes[at];
  for (const std::string& phrase : ideographs[static_cast<unsigned char>(c)]) {
    if (bytes.substr(at, phrase.size()) == phrase) return true;
  }
  const char next = at + 1 < bytes.size() ? bytes[at + 1] : '\0';
  const char after = at + 2 < bytes.size() ? bytes[at + 2] : '\0';
  switch (LowerAscii(c)) {
    case 'f': return WordAt(bytes, at, kForbiddenLower[0]) || WordAt(bytes, at, kForbiddenLower[1]);
    case 'c': return meta && WordAt(bytes, at, "charset=");
    case '<': return bytes.substr(at, 4) == "<!--";
    case '&': return next == '#' && (IsHexDigit(after) || LowerAscii(after) == 'x');
    case '\\': return next == 'u' && IsHexDigit(after);
    default: return false;
  }
}

// The bytes MayStartAt can say yes at: most bytes of a body are none of
// them and are passed over with one look each.
std::array<bool, 256> CandidateBytes(const PhrasesByFirstByte& ideographs) {
  std::array<bool, 256> candidates{};
  for (std::size_t byte = 0; byte < ideographs.size(); ++byte) candidates[byte] = !ideographs[byte].empty();
  for (const char c : {'f', 'F', 'c', 'C', '<', '&', '\\'}) candidates[static_cast<unsigned char>(c)] = true;
  return candidates;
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
  const std::optional<PhrasesByFirstByte>& ideographs = EncodedIdeographPhrases();
  if (!ideographs || !DecidedOnBytes(charset)) return true;
  if (dinstr(1, headers, u"Content-Encoding") > 0) return true;
  const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
  // With no charset given, a meta tag may name another one to decode in.
  const bool meta = charset.empty();
  static const std::array<bool, 256> candidates = CandidateBytes(*ideographs);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (candidates[static_cast<unsigned char>(bytes[at])] && MayStartAt(bytes, at, *ideographs, meta)) return true;
  }
  return false;
}

}  // namespace update
