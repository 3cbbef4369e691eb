#pragma once

#include <string>

namespace update {

// One file of the update manifest.
struct UpdateEntry {
  std::u16string url;
  std::u16string path;
  std::u16string downname;
  std::u16string name;
  std::u16string crc32;
  std::u16string action;
  // Lower-case hexadecimal; only signed pages list it.
  std::u16string sha256;

  bool operator==(const UpdateEntry&) const = default;
};

}  // namespace update
