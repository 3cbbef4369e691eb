#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace update {

// The cookies of one owner key, `names` and `values` parallel and never empty.
struct CookieSet {
  std::u16string owner;
  std::vector<std::u16string> names;
  std::vector<std::u16string> values;
};

// The cookie jar of a request agent: names and values per owner key, every
// attribute (domain, path, expiry, flags) dropped, so every cookie goes with
// every request of its owner. Lives in memory only; one thread.
//
// Owner keys and cookie names compare exactly (case-sensitive). No operation
// reports a failure. `inputCookie` is not provided: it needs a cookie input
// window that the system does not contain, and nothing calls it.
class cookie {
 public:
  // Records in the order of their creation, at most one per owner.
  std::vector<CookieSet> cookieSets;

  // Removes every record of every owner.
  void clear();

  // Merges the pairs of a "name=value; name=value" string into the record of
  // `id`. An empty value leaves a stored cookie of that name as it was.
  void addByInput(std::u16string_view id, std::u16string_view ckstr);

  // Merges the cookies that the "Set-Cookie:" lines of a whole response header
  // block set into the record of `id`; a line must end in CR or LF to count.
  void add(std::u16string_view id, const std::u16string& responseHeaders);

  // The value of the request header "Cookie" for `id`: the fixed pair
  // "aadds=dfsf; ", then the cookies in reverse storage order (those whose
  // value is "deleted" in any case left out), each ending in "; ", or
  // "aaaasx=bbbb; " in their place when none is listed.
  [[nodiscard]] std::u16string getCookie(std::u16string_view id) const;
};

}  // namespace update
