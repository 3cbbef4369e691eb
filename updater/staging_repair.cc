#include "updater/staging_repair.h"

#include <algorithm>
#include <set>

#include "manifest/entry_places.h"
#include "manifest/staging_layout.h"
#include "platform/case_folding.h"
#include "platform/file_system.h"
#include "updater/download_validator.h"

namespace update {
namespace {

// "\a\\b\" and "\A\b" are one place on a file system that does not tell
// letter cases apart; on one that does, folding only makes a folder of a
// name in another case count as in the way too, which it would not be.
std::u16string Key(std::u16string place) {
  place.erase(std::unique(place.begin(), place.end(), [](char16_t a, char16_t b) { return a == u'\\' && b == u'\\'; }),
              place.end());
  if (place.size() > 1 && place.back() == u'\\') place.pop_back();
  return FoldCase(place);
}

std::set<std::u16string> FilePlaces(const std::vector<UpdateEntry>& entries) {
  std::set<std::u16string> places;
  const std::u16string partial = u"\\" + std::u16string(kPartialFolderName);
  const std::u16string validators = u"\\" + std::u16string(kValidatorFolderName);
  for (const UpdateEntry& entry : entries) {
    places.insert(Key(entry.path + u"\\" + entry.name));
    places.insert(Key(entry.path + u"\\" + entry.downname));
    places.insert(Key(partial + entry.path + u"\\" + entry.downname));
    places.insert(Key(validators + entry.path + u"\\" + entry.downname));
  }
  return places;
}

void ClearBelow(const std::u16string& staging, const std::u16string& relative, const std::set<std::u16string>& places) {
  for (const FolderItem& item : ListFolder(staging + relative, Links::kDoNotFollow)) {
    if (!item.is_folder) continue;
    const std::u16string place = relative + u"\\" + item.name;
    const std::u16string path = staging + place;
    if (IsLink(path)) continue;
    if (places.contains(Key(place))) {
      DeleteFolder(path);
    } else {
      ClearBelow(staging, place, places);
    }
  }
}

}  // namespace

void ClearFoldersWhereFilesBelong(const std::u16string& staging, const std::vector<UpdateEntry>& entries) {
  if (!FolderExists(staging) || IsLink(staging) || entries.empty()) return;
  ClearBelow(staging, u"", FilePlaces(entries));
}

}  // namespace update
