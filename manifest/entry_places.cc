#include "manifest/entry_places.h"

#include <algorithm>

#include "manifest/staging_layout.h"
#include "platform/text/ascii.h"
#include "platform/text/case_folding.h"
#include "platform/errors/error.h"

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
  if (path.front() != u'\\' || HasForbiddenCharacter(path)) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    // "." would name the folder above it: "\.\.journal" is the journal.
    const std::u16string_view part = path.substr(start, end - start);
    if (part == u".." || part == u".") return false;
    start = end + 1;
  }
  return true;
}

// The first folder or file name of a place below the program folder.
std::u16string_view FirstPart(std::u16string_view place) {
  const std::size_t start = place.find_first_not_of(u'\\');
  if (start == std::u16string_view::npos) return {};
  const std::size_t end = place.find(u'\\', start);
  return place.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return LowerAscii(x) == LowerAscii(y); });
}

// The staging folder, its downloads and patches folders and the install's journal and
// backups are the updater's own: a place there would be staged into itself
// and deleted with it. Any letter case, since some file systems do not tell
// them apart.
bool IsReservedPlace(std::u16string_view place) {
  const std::u16string_view first = FirstPart(place);
  for (const std::u16string_view own :
       {kStagingFolderName, kPartialFolderName, kValidatorFolderName, kPatchFolderName, kJournalName,
        kBackupFolderName}) {
    if (EqualsIgnoringAsciiCase(first, own)) return true;
  }
  return false;
}

}  // namespace

void CheckEntryPlaces(const UpdateEntry& entry) {
  if (IsFolderBelow(entry.path) && IsPlainFileName(entry.name) && IsPlainFileName(entry.downname) &&
      !IsReservedPlace(entry.path + u"\\" + entry.name) && !IsReservedPlace(entry.path + u"\\" + entry.downname)) {
    return;
  }
  throw Error(u"清单中的文件位置无效,已拒绝: path=" + entry.path + u" name=" + entry.name +
              u" downname=" + entry.downname + u" url=" + entry.url);
}

std::u16string SingleBackslashes(std::u16string place) {
  place.erase(std::unique(place.begin(), place.end(), [](char16_t a, char16_t b) { return a == u'\\' && b == u'\\'; }),
              place.end());
  return place;
}

std::u16string PlaceKey(std::u16string place) {
  place = SingleBackslashes(std::move(place));
  if (place.size() > 1 && place.back() == u'\\') place.pop_back();
  return FoldCase(place);
}

}  // namespace update
