#include "updater/folder_probe.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "platform/crypto/system_random.h"
#include "platform/files/file_system.h"

namespace update {
namespace {

constexpr std::u16string_view kProbePrefix = u".update-probe~";

std::optional<std::u16string> UnguessableName() {
  std::array<std::uint8_t, 12> bytes{};
  if (!FillRandomBytes(bytes)) return std::nullopt;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string name(kProbePrefix);
  for (const std::uint8_t b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  return name;
}

}  // namespace

void RemoveLeftoverProbes(const std::u16string& folder) {
  try {
    for (const FolderItem& item : ListFolder(folder, Links::kDoNotFollow)) {
      if (!item.is_folder && item.name.starts_with(kProbePrefix)) RemoveFileQuietly(folder + u"\\" + item.name);
    }
  } catch (const std::exception&) {
    // A folder that cannot be listed fails the probe itself.
  }
}

bool CanChangeFilesIn(const std::u16string& folder) {
  const std::optional<std::u16string> name = UnguessableName();
  if (!name) return false;
  const std::u16string made = folder + u"\\" + *name;
  const std::u16string renamed = made + u".renamed";
  static constexpr std::uint8_t kByte = 0;
  try {
    // Nobody knows the name before this run made it: whatever is there
    // already is no file of ours to write through. (A file made for its
    // owner alone is no probe under Wine: it cannot be renamed there.)
    if (PathExists(made) || PathExists(renamed)) return false;
    {
      FileWriter probe(made);
      probe.Write(&kByte, 1);
      probe.Close();
    }
    RenameFile(made, renamed);
    RemoveFile(renamed);
  } catch (const std::exception&) {
    RemoveFileQuietly(made);
    RemoveFileQuietly(renamed);
    return false;
  }
  if (!PathExists(made) && !PathExists(renamed)) return true;
  RemoveFileQuietly(made);
  RemoveFileQuietly(renamed);
  return false;
}

}  // namespace update
