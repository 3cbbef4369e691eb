#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/update_entry.h"

namespace update {

// The update manifest: a GBK web page with a hidden block of tagged fields and
// the list of the update's files.
struct Manifest {
  std::u16string version;
  std::u16string title;
  std::u16string infor;
  std::u16string msg;
  std::u16string patchurl;
  std::u16string filecount;
  std::u16string totalsize;
  std::u16string auto_;  // the <auto> field ("auto" is a keyword here)
  // Signed pages only: a number that grows with every make (the UTC time
  // as YYYYMMDDhhmmss), against the replay of an older page.
  std::u16string sequence;
  // Signed pages only, optional: the moment after which the page is stale
  // (page_expiry.h), against holding clients on an old page for ever.
  std::u16string expires;
  std::vector<UpdateEntry> entries;
};

// Reads the fields and entries out of a decoded page: the first match of each
// field's tag in the whole page, ignoring case; a value must hold at least
// one character (and, but for infor, msg and the list, no line feed) to be
// found. Entries without a url are skipped. Raises Error only when the
// pattern engine fails.
[[nodiscard]] Manifest ReadManifest(const std::u16string& page);

// The page holds a <list> element (any letter case), an empty one included.
[[nodiscard]] bool HoldsListElement(const std::u16string& page);

// The entries of a <list> text, in order.
[[nodiscard]] std::vector<UpdateEntry> ReadEntries(const std::u16string& list);
// The same for a view of a page whose UTF-16 the caller checked (`utf`:
// well-formed), so that no match checks it again.
[[nodiscard]] std::vector<UpdateEntry> ReadEntriesOf(std::u16string_view list, bool utf);

// What a maintainer publishes.
struct ManifestSource {
  std::u16string version;
  std::u16string title;
  std::u16string infor;
  std::u16string msg;
  std::u16string patchurl;
  std::u16string auto_;
  std::u16string sequence;  // written only when not empty
  std::u16string expires;   // written only when not empty, after the sequence
  std::vector<UpdateEntry> entries;  // each one's sha256 written only when not empty
  std::uint64_t totalsize = 0;  // bytes of all listed files
  // Adds the script that sends a browser to the patch address.
  bool redirect_script = false;
};

// The page's text, lines separated by CR LF (none after the last); values go
// between their tags as they are. Store it as GBK.
[[nodiscard]] std::u16string WriteManifestPage(const ManifestSource& source);

// The entry of a file below the published folder: `folder` is its folder
// below the published folder ("" at the top, else "\data\img"), `base` the
// published folder's address.
[[nodiscard]] UpdateEntry MakeEntry(std::u16string_view base, std::u16string_view folder,
                                    std::u16string_view name, std::u16string_view crc32);

}  // namespace update
