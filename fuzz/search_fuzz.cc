// The search helpers: substring search in both comparison modes (checked
// against plain searches), the text form's mode argument, pattern counts
// and groups, and the positive-integer test.
#include <cstring>
#include <string>
#include <vector>

#include "common/search.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/case_folding.h"
#include "platform/errors/error.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

// What dinstr's documentation says, with std::u16string's own search.
std::int32_t Expected(std::int32_t start, const std::u16string& text, const std::u16string& find, bool fold) {
  if (text.empty()) return 0;
  if (find.empty()) return start;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return 0;
  const std::size_t at = fold ? FoldCase(text).find(FoldCase(find), from) : text.find(find, from);
  return at == std::u16string::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

bool IsPositiveIntegerText(const std::u16string& text) {
  if (text.empty() || text[0] < u'1' || text[0] > u'9') return false;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// Group 1 of match `index` as GetSubMatch documents it.
void CheckPatternHelpers(const std::u16string& text, const std::u16string& pattern) {
  std::vector<RegExpMatch> matches;
  try {
    RegExp re;
    re.Pattern = pattern;
    re.Global = true;
    matches = re.Execute(text);
  } catch (const Error&) {
    // A rejected pattern: the helpers raise Error too.
    bool raised = false;
    try {
      (void)GetMatchCount(text, pattern);
    } catch (const Error&) {
      raised = true;
    }
    FUZZ_CHECK(raised);
    return;
  }
  const std::string count = std::to_string(matches.size());
  FUZZ_CHECK(GetMatchCount(text, pattern) == std::u16string(count.begin(), count.end()));
  if (matches.empty() || matches[0].SubMatches.empty()) return;
  FUZZ_CHECK(GetSubMatch(text, pattern, -1) == matches[0].SubMatches[0]);
  for (std::int16_t i = 0; i < 3; ++i) {
    const std::u16string group = GetSubMatch(text, pattern, i);
    FUZZ_CHECK(group == (static_cast<std::size_t>(i) < matches.size() ? matches[i].SubMatches[0] : u""));
  }
}

}  // namespace
}  // namespace update

// Input parts: a text, a text to find, a comparison mode as text, a start
// (one byte), a pattern of at most a few characters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  fuzz::Parts parts(fuzz::Bytes(data, size));
  const std::u16string text = fuzz::Text(parts.Next());
  const std::u16string find = fuzz::Text(parts.Next());
  const std::u16string mode = fuzz::Text(parts.Next());
  const fuzz::Bytes start_byte = parts.Next();
  const std::u16string pattern = fuzz::Text(parts.Next());
  const std::int32_t start = start_byte.empty() ? 1 : 1 + start_byte[0] % (static_cast<int>(text.size()) + 2);

  FUZZ_CHECK(dinstr(start, text, find, kBinaryCompare) == Expected(start, text, find, false));
  FUZZ_CHECK(dinstr(start, text, find, kTextCompare) == Expected(start, text, find, true));
  // Mode 2 is not offered: the search is repeated comparing exactly.
  FUZZ_CHECK(dinstr(start, text, find, 2) == Expected(start, text, find, false));
  bool raised = false;
  try {
    (void)dinstr(0, text, find, kTextCompare);
  } catch (const Error&) {
    raised = true;
  }
  FUZZ_CHECK(raised);

  // The text form never raises; its mode is one of the two.
  const std::int32_t by_text = dinstr(std::u16string_view(text), find, mode);
  FUZZ_CHECK(by_text == Expected(1, text, find, false) || by_text == Expected(1, text, find, true));
  if (mode.empty()) FUZZ_CHECK(by_text == Expected(1, text, find, true));
  if (mode == u"0") FUZZ_CHECK(by_text == Expected(1, text, find, false));
  double number = 0;
  if (text.size() * 2 >= sizeof number) std::memcpy(&number, text.data(), sizeof number);
  (void)dinstr(number, find, mode);

  FUZZ_CHECK(IsPositiveInteger(text) == IsPositiveIntegerText(text));
  // Patterns are the program's own; a short one from the input keeps the
  // engine's backtracking within a run's time.
  if (pattern.size() <= 16) CheckPatternHelpers(text.substr(0, 256), pattern);
  CheckPatternHelpers(text, u"(\\d{1,})");
  CheckPatternHelpers(text, u"<li>([\\s\\S]{1,}?)</li>");
  return 0;
}
