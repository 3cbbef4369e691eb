// The cookie jar: Set-Cookie lines of response headers and cookie strings
// typed in, merged per owner, and the Cookie header made of them.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cookie/cookie.h"
#include "fuzz/fuzz_support.h"

namespace update {
namespace {

using Pair = std::pair<std::u16string, std::u16string>;

void CheckJar(const cookie& jar) {
  std::set<std::u16string> owners;
  for (const CookieSet& record : jar.cookieSets) {
    FUZZ_CHECK(owners.insert(record.owner).second);  // at most one record per owner
    FUZZ_CHECK(!record.names.empty());
    FUZZ_CHECK(record.names.size() == record.values.size());
  }
}

void CheckHeader(const cookie& jar, std::u16string_view owner) {
  const std::u16string header = jar.getCookie(owner);
  FUZZ_CHECK(header.starts_with(u"aadds=dfsf; "));
  FUZZ_CHECK(header.ends_with(u"; "));
}

// The names and values of well-formed cookies from fuzz bytes: a name of
// letters, digits and "_-." (never empty), a value without ";", CR or LF
// and without spaces at its ends.
std::vector<Pair> WellFormedPairs(fuzz::Bytes bytes) {
  static constexpr char16_t kNameLetters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
  std::vector<Pair> pairs;
  fuzz::Parts parts(bytes);
  for (int i = 0; i < 8 && !parts.Rest().empty(); ++i) {
    const fuzz::Bytes name_bytes = parts.Next();
    std::u16string name;
    for (const std::uint8_t b : name_bytes) name.push_back(kNameLetters[b % (std::size(kNameLetters) - 1)]);
    if (name.empty()) name = u"n";
    std::u16string value = fuzz::Text(parts.Next());
    std::erase_if(value, [](char16_t c) { return c == u';' || c == u'\r' || c == u'\n'; });
    while (!value.empty() && value.front() == u' ') value.erase(0, 1);
    while (!value.empty() && value.back() == u' ') value.pop_back();
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

bool IsDeleted(const std::u16string& value) {
  if (value.size() != 7) return false;
  std::u16string lower(value);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return lower == u"deleted";
}

// The jar as its documentation tells it: names and values in the order they
// came, a repeated name updating every entry of that name; an empty value
// kept out where `keep_on_empty` says so.
void Merge(std::vector<Pair>& model, bool& exists, const std::vector<Pair>& pairs, bool keep_on_empty) {
  if (pairs.empty()) return;
  if (!exists) {
    model = pairs;
    exists = true;
    return;
  }
  for (const auto& [name, value] : pairs) {
    bool present = false;
    for (auto& [stored_name, stored_value] : model) {
      if (stored_name != name) continue;
      present = true;
      if (!value.empty() || !keep_on_empty) stored_value = value;
    }
    if (!present) model.emplace_back(name, value);
  }
}

std::u16string HeaderOf(const std::vector<Pair>& model) {
  std::u16string listed;
  for (auto it = model.rbegin(); it != model.rend(); ++it) {
    if (!IsDeleted(it->second)) listed += it->first + u"=" + it->second + u"; ";
  }
  return u"aadds=dfsf; " + (listed.empty() ? std::u16string(u"aaaasx=bbbb; ") : listed);
}

}  // namespace
}  // namespace update

// Input parts: an owner, a header block, a cookie string, then the bytes of
// well-formed cookies (see WellFormedPairs).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  fuzz::Parts parts(fuzz::Bytes(data, size));
  const std::u16string owner = fuzz::Text(parts.Next());
  const std::u16string headers = fuzz::Text(parts.Next());
  const std::u16string typed = fuzz::Text(parts.Next());

  // Whatever arrives: the jar stays whole, nothing is raised.
  cookie jar;
  jar.add(owner, headers);
  jar.addByInput(owner, typed);
  jar.add(u"other", typed);
  jar.addByInput(u"other", headers);
  CheckJar(jar);
  CheckHeader(jar, owner);
  CheckHeader(jar, u"other");
  CheckHeader(jar, u"nobody");
  jar.clear();
  FUZZ_CHECK(jar.cookieSets.empty());

  // Well-formed cookies, sent as Set-Cookie lines among other headers and
  // typed as a cookie string, end in the header as the model says.
  const std::vector<Pair> pairs = WellFormedPairs(parts.Rest());
  std::u16string block = u"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
  std::u16string line_ends[] = {u"\r\n", u"\n", u"\r"};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    block += (i % 2 ? u"set-cookie:" : u"Set-Cookie: ") + pairs[i].first + u"=" + pairs[i].second +
             (i % 3 ? u"; path=/; HttpOnly" : u"") + line_ends[i % 3];
  }
  std::u16string typed_pairs;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    typed_pairs += (i % 2 ? u" " : u"") + pairs[i].first + u"=" + pairs[i].second + u";";
  }
  std::vector<Pair> model;
  bool exists = false;
  jar.add(owner, block);
  Merge(model, exists, pairs, false);
  FUZZ_CHECK(jar.getCookie(owner) == HeaderOf(model));
  jar.addByInput(owner, typed_pairs);
  Merge(model, exists, pairs, true);
  FUZZ_CHECK(jar.getCookie(owner) == HeaderOf(model));
  // Another owner's cookies stay apart.
  if (owner != u"x") FUZZ_CHECK(jar.getCookie(u"x") == u"aadds=dfsf; aaaasx=bbbb; ");
  CheckJar(jar);
  return 0;
}
