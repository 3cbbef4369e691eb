#include "cookie/cookie.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/search.h"
#include "common/strings.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

using Pair = std::pair<std::u16string, std::u16string>;

// What the merge does with an empty new value for a name already stored.
enum class EmptyValue { kStore, kKeepStored };

std::vector<RegExpMatch> AllMatches(const std::u16string& pattern, const std::u16string& text) {
  RegExp re;
  re.Pattern = pattern;
  re.IgnoreCase = true;
  re.Global = true;
  try {
    return re.Execute(text);
  } catch (const std::exception&) {
    return {};  // the jar stays as it was
  }
}

std::u16string BeforeFirstSemicolon(const std::u16string& value) {
  const std::int32_t at = dinstr(std::u16string_view(value), u";");
  return at > 0 ? value.substr(0, static_cast<std::size_t>(at - 1)) : value;
}

std::vector<Pair> PairsOfHeaderBlock(const std::u16string& headers) {
  std::vector<Pair> pairs;
  for (const RegExpMatch& m : AllMatches(u"Set-Cookie:\\s{0,}(.{1,}?)=(.{0,}?)[\\r\\n]", headers)) {
    pairs.emplace_back(TrimSpaces(m.SubMatches[0]), TrimSpaces(BeforeFirstSemicolon(m.SubMatches[1])));
  }
  return pairs;
}

std::vector<Pair> PairsOfCookieString(std::u16string_view ckstr) {
  std::u16string text = TrimSpaces(ckstr);
  if (text.empty() || text.back() != u';') text += u';';
  std::vector<Pair> pairs;
  for (const RegExpMatch& m : AllMatches(u"\\s{0,}(.{1,}?)=([^;]{0,}?);", text)) {
    pairs.emplace_back(TrimSpaces(m.SubMatches[0]), TrimSpaces(m.SubMatches[1]));
  }
  return pairs;
}

CookieSet NewRecord(std::u16string_view id, std::vector<Pair> pairs) {
  CookieSet record{std::u16string(id), {}, {}};
  for (auto& [name, value] : pairs) {
    record.names.push_back(std::move(name));
    record.values.push_back(std::move(value));
  }
  return record;
}

// Every stored entry of the name takes the new value; an unknown name is
// appended, so a name arriving twice in one call ends with its later value.
void MergeInto(CookieSet& record, std::vector<Pair> pairs, EmptyValue empty) {
  for (auto& [name, value] : pairs) {
    bool present = false;
    for (std::size_t i = 0; i < record.names.size(); ++i) {
      if (record.names[i] != name) continue;
      present = true;
      if (!value.empty() || empty == EmptyValue::kStore) record.values[i] = value;
    }
    if (!present) {
      record.names.push_back(std::move(name));
      record.values.push_back(std::move(value));
    }
  }
}

void Merge(std::vector<CookieSet>& sets, std::u16string_view id, std::vector<Pair> pairs,
           EmptyValue empty) {
  if (pairs.empty()) return;  // a record is never created without a cookie
  const auto record = std::find_if(sets.begin(), sets.end(),
                                   [&](const CookieSet& s) { return s.owner == id; });
  if (record == sets.end()) {
    // A new record keeps every pair, duplicate names included.
    sets.push_back(NewRecord(id, std::move(pairs)));
  } else {
    MergeInto(*record, std::move(pairs), empty);
  }
}

// No letter outside ASCII lower-cases to a letter of "deleted".
bool IsDeleted(std::u16string_view value) {
  constexpr std::u16string_view kDeleted = u"deleted";
  return std::equal(value.begin(), value.end(), kDeleted.begin(), kDeleted.end(),
                    [](char16_t a, char16_t b) {
                      return (a >= u'A' && a <= u'Z' ? a - u'A' + u'a' : a) == b;
                    });
}

}  // namespace

void cookie::clear() { cookieSets.clear(); }

void cookie::addByInput(std::u16string_view id, std::u16string_view ckstr) {
  Merge(cookieSets, id, PairsOfCookieString(ckstr), EmptyValue::kKeepStored);
}

void cookie::add(std::u16string_view id, const std::u16string& responseHeaders) {
  Merge(cookieSets, id, PairsOfHeaderBlock(responseHeaders), EmptyValue::kStore);
}

std::u16string cookie::getCookie(std::u16string_view id) const {
  std::u16string listed;
  for (const CookieSet& record : cookieSets) {
    if (record.owner != id) continue;
    for (std::size_t i = record.names.size(); i-- > 0;) {
      if (IsDeleted(record.values[i])) continue;
      listed += record.names[i] + u"=" + record.values[i] + u"; ";
    }
  }
  if (listed.empty()) listed = u"aaaasx=bbbb; ";
  return u"aadds=dfsf; " + listed;
}

}  // namespace update
