#pragma once
// Windows command lines, shared by the backends that start programs.
#include <string>

namespace update {

// One argument as the C runtime's parser reads it back: in quotes when it is
// empty or holds a blank or a quote; a quote escaped by a backslash, and the
// backslashes before a quote (and before the closing one) doubled.
inline void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace update
