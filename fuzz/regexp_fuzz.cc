// The pattern object: the program's own patterns over any text, and short
// patterns from the input over short texts. Execute, Test and FirstSubMatch
// must agree, and matches must lie in the text, in order.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/errors/error.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

// The patterns the program runs over what it receives.
const std::array<std::u16string, 11> kProgramPatterns = {
    u"<title>(.{1,}?)</title>",
    u"<infor>([\\s\\S]{1,}?)</infor>",
    u"<li>([\\s\\S]{1,}?)</li>",
    u"<url>([\\s\\S]{1,}?)</url>",
    u"<[metaMETA]{4}?[^>]{1,}?charset=[\"']?([big5|gbk|gb2312|utf\\-8]{3,6})[\"']?",
    u"charset=([a-zA-Z0-9\\-]{1,})",
    u"Content-Encoding:[ \\t]{0,}([^\\r\\n]{0,})",
    u"Set-Cookie:\\s{0,}(.{1,}?)=(.{0,}?)[\\r\\n]",
    u"\\s{0,}(.{1,}?)=([^;]{0,}?);",
    u"^[1-9]\\d{0,}$",
    u"\\\\([^\\\\]{1,})",
};

void CheckMatch(const RegExpMatch& m, const std::u16string& text, std::size_t groups) {
  FUZZ_CHECK(m.FirstIndex <= text.size() && m.Length <= text.size() - m.FirstIndex);
  FUZZ_CHECK(m.Value == text.substr(m.FirstIndex, m.Length));
  FUZZ_CHECK(m.SubMatches.size() == groups);
}

void Check(const std::u16string& pattern, const std::u16string& text, bool ignore_case) {
  RegExp global;
  global.Pattern = pattern;
  global.IgnoreCase = ignore_case;
  global.Global = true;
  RegExp first = global;
  first.Global = false;
  std::vector<RegExpMatch> all;
  try {
    all = global.Execute(text);
  } catch (const Error& e) {
    FUZZ_CHECK(!e.Description().empty());
    return;
  }
  const std::vector<RegExpMatch> one = first.Execute(text);
  FUZZ_CHECK(one.size() == (all.empty() ? 0u : 1u));
  FUZZ_CHECK(first.Test(text) == !all.empty());
  if (all.empty()) {
    FUZZ_CHECK(!first.FirstSubMatch(text).has_value());
    return;
  }
  const std::size_t groups = all[0].SubMatches.size();
  FUZZ_CHECK(one[0].FirstIndex == all[0].FirstIndex && one[0].Value == all[0].Value &&
             one[0].SubMatches == all[0].SubMatches);
  for (std::size_t i = 0; i < all.size(); ++i) {
    CheckMatch(all[i], text, groups);
    if (i == 0) continue;
    // Left to right without overlap; after an empty match, one further on.
    const RegExpMatch& before = all[i - 1];
    FUZZ_CHECK(all[i].FirstIndex >= before.FirstIndex + before.Length);
    if (before.Length == 0) FUZZ_CHECK(all[i].FirstIndex > before.FirstIndex);
  }
  std::optional<std::u16string> group;
  bool raised = false;
  try {
    group = first.FirstSubMatch(text);
  } catch (const Error&) {
    raised = true;
  }
  FUZZ_CHECK(raised == (groups == 0));
  if (!raised) FUZZ_CHECK(group == all[0].SubMatches[0]);
}

}  // namespace
}  // namespace update

// Input: a byte choosing the pattern (the last choice: the first part of
// the input, of at most 32 units, over a text of at most 64), then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  if (size == 0) return 0;
  const std::size_t choice = data[0] % (update::kProgramPatterns.size() + 1);
  fuzz::Parts parts(fuzz::Bytes(data + 1, size - 1));
  if (choice < kProgramPatterns.size()) {
    const std::u16string text = fuzz::Text(parts.Rest());
    Check(kProgramPatterns[choice], text, true);
    Check(kProgramPatterns[choice], text, false);
    return 0;
  }
  const std::u16string pattern = fuzz::Text(parts.Next());
  const std::u16string text = fuzz::Text(parts.Rest());
  if (pattern.size() > 32 || text.size() > 64) return 0;
  Check(pattern, text, data[0] & 0x80);
  return 0;
}
