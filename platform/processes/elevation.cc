/*
 * Accepts a name of exactly 46 code units: the 14-unit prefix, then 32 digits from 0-9 or a-f, so
 * uppercase fails.
 */
#include "platform/processes/elevation.h"

namespace update {

bool IsEventPipeName(std::u16string_view name) {
  static constexpr std::u16string_view kPrefix = u"update-events-";
  if (name.size() != kPrefix.size() + 32 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (const char16_t c : name.substr(kPrefix.size())) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace update
