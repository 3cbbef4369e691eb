/*
 * Picks single values out of a response's header text without changing it. HeaderValue walks the
 * lines and does the matching; RangeValidator builds on it, while ContentRangeStart parses a value
 * that was already taken out.
 */
#include "http/response_head.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace update {
namespace {

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return LowerAscii(x) == LowerAscii(y); });
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::u16string> HeaderValue(std::u16string_view headers, std::u16string_view name) {
  while (!headers.empty()) {
    const std::size_t end = headers.find(u"\r\n");
    const std::u16string_view line = headers.substr(0, end);
    // A last line without CR LF is still read; emptying the view then ends the loop.
    headers = end == std::u16string_view::npos ? std::u16string_view() : headers.substr(end + 2);
    const std::size_t colon = line.find(u':');
    if (colon != std::u16string_view::npos && EqualsIgnoringCase(TrimBlanks(line.substr(0, colon)), name)) {
      // Only the first colon splits the line, so a time such as 10:00:00 stays whole in the value.
      return std::u16string(TrimBlanks(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ContentRangeStart(std::u16string_view content_range) {
  constexpr std::u16string_view kUnit = u"bytes ";
  if (content_range.size() < kUnit.size() || !EqualsIgnoringCase(content_range.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  std::u16string_view rest = TrimBlanks(content_range.substr(kUnit.size()));
  std::uint64_t start = 0;
  std::size_t digits = 0;
  for (; digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9'; ++digits) {
    // Nineteen digits give at most 9999999999999999999, which fits in 64 bits; a twentieth could
    // overflow.
    if (digits == 19) return std::nullopt;  // beyond any file
    start = start * 10 + (rest[digits] - u'0');
  }
  if (digits == 0 || digits >= rest.size() || rest[digits] != u'-') return std::nullopt;
  return start;
}

std::u16string RangeValidator(std::u16string_view headers) {
  // A weak tag starts with W, not with a quote, so W/"v1" falls through to Last-Modified.
  if (auto etag = HeaderValue(headers, u"ETag"); etag && etag->size() >= 2 && etag->front() == u'"') return *etag;
  if (auto modified = HeaderValue(headers, u"Last-Modified"); modified && !modified->empty()) return *modified;
  return {};
}

}  // namespace update
