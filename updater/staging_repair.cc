/*
 * Collects the places the entries' files may take, relative to the staging folder, then walks that
 * folder recursively and looks up each real subfolder among them. A match is deleted with its
 * contents; other folders are searched deeper, and plain files stay untouched.
 */
#include "updater/staging_repair.h"

#include <algorithm>
#include <set>

#include "manifest/entry_places.h"
#include "manifest/staging_layout.h"
#include "platform/files/file_system.h"
#include "updater/download_validator.h"

namespace update {
namespace {

// Keys must have the form ClearBelow builds: a leading backslash and no staging prefix. Path "\a"
// with name "b.dll" gives "\a\b.dll"; an empty path gives "\b.dll".
std::set<std::u16string> FilePlaces(const std::vector<UpdateEntry>& entries) {
  std::set<std::u16string> places;
  const std::u16string partial = u"\\" + std::u16string(kPartialFolderName);
  const std::u16string validators = u"\\" + std::u16string(kValidatorFolderName);
  for (const UpdateEntry& entry : entries) {
    places.insert(PlaceKey(entry.path + u"\\" + entry.name));
    places.insert(PlaceKey(entry.path + u"\\" + entry.downname));
    places.insert(PlaceKey(partial + entry.path + u"\\" + entry.downname));
    places.insert(PlaceKey(validators + entry.path + u"\\" + entry.downname));
  }
  return places;
}

void ClearBelow(const std::u16string& staging, const std::u16string& relative, const std::set<std::u16string>& places) {
  for (const FolderItem& item : ListFolder(staging + relative, Links::kDoNotFollow)) {
    if (!item.is_folder) continue;
    const std::u16string place = relative + u"\\" + item.name;
    const std::u16string path = staging + place;
    // Tested before both branches, so neither the deletion nor the descent goes through a link.
    if (IsLink(path)) continue;
    if (places.contains(PlaceKey(place))) {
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
