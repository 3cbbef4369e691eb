#include "maker/entry_texts.h"

namespace update {
namespace {

// The request agent removes every occurrence of this word from an address
// (it marks a forced update in update.txt).
constexpr std::u16string_view kAgentMarker = u"强制";

// Left as they are in a path part: letters, digits and what RFC 3986 allows
// there unencoded. Everything else of ASCII is read by someone on the way as
// a query, a fragment, an escape or a fault.
bool KeptInPath(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u"-._~!$&'()*+,;=:@").find(c) != std::u16string_view::npos;
}

void AppendPercentForm(std::u16string& out, unsigned byte) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out += u'%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// UTF-8, as the request would send it.
void AppendEncodedMarker(std::u16string& out) {
  for (const unsigned byte : {0xE5u, 0xBCu, 0xBAu, 0xE5u, 0x88u, 0xB6u}) AppendPercentForm(out, byte);
}

void AppendPathPart(std::u16string& out, std::u16string_view part) {
  for (std::size_t at = 0; at < part.size(); ++at) {
    const char16_t c = part[at];
    if (part.substr(at, kAgentMarker.size()) == kAgentMarker) {
      AppendEncodedMarker(out);
      at += kAgentMarker.size() - 1;
    } else if (c >= 0x80 || KeptInPath(c)) {
      out += c;
    } else {
      AppendPercentForm(out, c);
    }
  }
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

std::u16string EntryAddress(std::u16string_view base, std::u16string_view folder, std::u16string_view name) {
  std::u16string url(base);
  // Each folder part after its "\", then the name.
  for (std::size_t start = folder.empty() ? std::u16string_view::npos : 1; start != std::u16string_view::npos;) {
    const std::size_t end = folder.find(u'\\', start);
    url += u'/';
    AppendPathPart(url, folder.substr(start, end == std::u16string_view::npos ? end : end - start));
    start = end == std::u16string_view::npos ? end : end + 1;
  }
  url += u'/';
  AppendPathPart(url, name);
  return url;
}

std::u16string PageValue(std::u16string_view text) {
  // The reader removes comments first, then turns references into characters,
  // then "\u" escapes, each in one pass over what the step before left.
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::u16string_view rest = text.substr(at);
    // The references break up every run of "-" they stand in, so neither a
    // "<!--" nor a "-->" forms across what is written.
    if (rest.starts_with(u"<!--")) {
      out += u"&#60;!-&#45;";
      at += 3;
    } else if (rest.starts_with(u"-->")) {
      out += u"-&#45;>";
      at += 2;
    } else if (rest.starts_with(u"&#")) {
      out += u"&#38;";
    } else if (rest.size() >= 6 && rest.starts_with(u"\\u") && IsHexDigit(rest[2]) && IsHexDigit(rest[3]) &&
               IsHexDigit(rest[4]) && IsHexDigit(rest[5])) {
      // A reference would come out as "\" before the escape pass sees it;
      // an escape of "\" is taken once, and the "u" after it stays.
      out += u"\\u005C";
    } else {
      out += text[at];
    }
  }
  return out;
}

}  // namespace update
