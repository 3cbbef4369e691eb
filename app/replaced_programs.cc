/*
 * Deletes moved-aside program files from the top of a folder, matching names from their end and
 * swallowing std::exception failures so that the caller can go on.
 */
#include "app/replaced_programs.h"

#include <exception>
#include <string>

#include "platform/files/file_system.h"

namespace update {
namespace {

constexpr std::u16string_view kAsideMark = u".old~";
constexpr std::size_t kAsideDigits = 16;

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool IsMovedAsideName(std::u16string_view name) {
  // At least one character must precede the mark, which also keeps the subtraction below from
  // wrapping. For app.exe.old~0123456789abcdef, 28 characters, the mark is at 28 - 16 - 5 = 7.
  if (name.size() <= kAsideMark.size() + kAsideDigits) return false;
  const std::size_t mark = name.size() - kAsideDigits - kAsideMark.size();
  if (name.substr(mark, kAsideMark.size()) != kAsideMark) return false;
  for (const char16_t c : name.substr(mark + kAsideMark.size())) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

}  // namespace

void RemoveProgramsMovedAside(std::u16string_view folder) {
  try {
    for (const FolderItem& item : ListFolder(folder)) {
      if (item.is_folder || !IsMovedAsideName(item.name)) continue;
      // Caught per file, so one failed removal does not end the loop.
      try {
        RemoveFile(std::u16string(folder) + u"\\" + item.name);
      } catch (const std::exception&) {
        // Still running: a later start takes it.
      }
    }
  } catch (const std::exception&) {
    // A folder that cannot be listed holds nothing we could remove.
  }
}

}  // namespace update
