#pragma once

#include <string>
#include <vector>

namespace update {

// One file of the update manifest.
// A patch that turns an earlier version of an entry's file into the one the
// entry lists, as a page offers it in a <patch> block after the entry's own
// fields. Its tags are none of the page's or the entry's, so that a reader
// that knows nothing of patches reads the page as if they were not there.
struct PatchOffer {
  std::u16string from;    // SHA-256 of the earlier file, lower-case hexadecimal
  std::u16string size;    // bytes of the patch, decimal
  std::u16string digest;  // SHA-256 of the patch, lower-case hexadecimal
  std::u16string url;     // where the patch is

  bool operator==(const PatchOffer&) const = default;
};

struct UpdateEntry {
  std::u16string url;
  std::u16string path;
  std::u16string downname;
  std::u16string name;
  std::u16string crc32;
  std::u16string action;
  // Lower-case hexadecimal; only signed pages list it.
  std::u16string sha256;
  std::vector<PatchOffer> patches;

  bool operator==(const UpdateEntry&) const = default;
};

}  // namespace update
