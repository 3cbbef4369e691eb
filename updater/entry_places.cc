/*
 * Vets the place fields of an update entry together and throws on the first that fails; the entry
 * itself is neither changed nor normalised. The url is not checked, only quoted in the message.
 */
#include "updater/entry_places.h"

#include "platform/error.h"

namespace update {
namespace {

bool HasForbiddenCharacter(std::u16string_view text) {
  // "/" separates folders natively, ":" names a drive or a stream.
  return text.find_first_of(u"/:") != std::u16string_view::npos ||
         text.find(u'\0') != std::u16string_view::npos;
}

bool IsPlainFileName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && !HasForbiddenCharacter(name) &&
         name.find(u'\\') == std::u16string_view::npos;
}

bool IsFolderBelow(std::u16string_view path) {
  if (path.empty()) return true;
  // An empty path has already passed, so front() has a character to read.
  if (path.front() != u'\\' || HasForbiddenCharacter(path)) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    // Only a whole part counts: "\a\..\b" is refused at its second part, while "\a..b" passes.
    if (path.substr(start, end - start) == u"..") return false;
    // After the last part this is size + 1, which ends the loop.
    start = end + 1;
  }
  return true;
}

}  // namespace

void CheckEntryPlaces(const UpdateEntry& entry) {
  if (IsFolderBelow(entry.path) && IsPlainFileName(entry.name) && IsPlainFileName(entry.downname)) {
    return;
  }
  throw Error(u"清单中的文件位置无效,已拒绝: path=" + entry.path + u" name=" + entry.name +
              u" downname=" + entry.downname + u" url=" + entry.url);
}

}  // namespace update
