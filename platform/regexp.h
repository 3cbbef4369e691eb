#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace update {

// One match of a pattern: where it starts (0-based code units), its text and
// its capture groups; a group that took part in no match is the empty text.
struct RegExpMatch {
  std::size_t FirstIndex = 0;
  std::size_t Length = 0;
  std::u16string Value;
  std::vector<std::u16string> SubMatches;
};

// A regular-expression object in the manner of the system's pattern object:
// set Pattern, IgnoreCase and Global, then Execute or Test.
//
// Semantics: ECMAScript-style patterns run on the UTF-16 text directly;
// `.` is any character but LF, `^`/`$` anchor at the very start and end of the
// whole text (no multi-line mode). Compiled patterns are cached, so building a
// fresh object per call costs nothing.
//
// Execute and Test raise Error (with a readable description) for a pattern the
// engine rejects or a match that exceeds the engine's limits.
class RegExp {
 public:
  std::u16string Pattern;
  bool IgnoreCase = true;
  bool Global = false;

  // All non-overlapping matches left to right when Global, else at most one.
  [[nodiscard]] std::vector<RegExpMatch> Execute(const std::u16string& text) const;
  [[nodiscard]] bool Test(const std::u16string& text) const;
  // Group 1 of the first match (the empty text when the group took no
  // part), or nothing without a match; raises Error for a pattern without a
  // group. The same as Execute's first match, without copying the rest.
  [[nodiscard]] std::optional<std::u16string> FirstSubMatch(const std::u16string& text) const;
};

}  // namespace update
