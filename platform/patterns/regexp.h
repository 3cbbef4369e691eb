#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Whether a text is well-formed UTF-16 (every surrogate in a pair).
[[nodiscard]] bool IsValidUtf16(std::u16string_view text);

// A pattern compiled once and held by its user, with match data of its own,
// for loops that run one pattern over many texts: no cache, no lock, no
// copy of a text or a group. The same semantics and limits as RegExp.
// Not thread-safe: one object per thread.
class HeldPattern {
 public:
  // `text_is_utf16`: the texts it will run on are well-formed UTF-16 (see
  // IsValidUtf16, checked once by the caller for a whole page), so no match
  // checks them again; otherwise they are matched code unit by code unit,
  // as RegExp does with such a text. Raises Error for a rejected pattern.
  HeldPattern(std::u16string_view pattern, bool ignore_case, bool text_is_utf16);
  HeldPattern(const HeldPattern&) = delete;
  HeldPattern& operator=(const HeldPattern&) = delete;
  ~HeldPattern();

  // The first match at or after `from`: where it ends, and where its group 1
  // begins and ends (both npos when the group took no part), as offsets
  // into `text`; nothing without a match. Raises Error when the engine's
  // limits are exceeded, or for a pattern without a group.
  struct Match {
    std::size_t end = 0;
    std::size_t group_begin = std::u16string_view::npos;
    std::size_t group_end = std::u16string_view::npos;
  };
  [[nodiscard]] std::optional<Match> Find(std::u16string_view text, std::size_t from = 0) const;

 private:
  struct State;  // the engine's
  std::unique_ptr<State> state_;
};

}  // namespace update
