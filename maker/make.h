#pragma once

#include <cstdint>
#include <string>

#include "updater/manifest.h"

namespace update {

// What the maintainer typed: the header texts (they go into the page
// unchanged; its entries and total are the make's) and the base address of
// the entries.
struct MakerInputs {
  ManifestSource header;
  std::u16string url;
};

struct MadePage {
  std::u16string page;
  std::size_t filecount = 0;
  std::uint64_t totalsize = 0;  // bytes
};

// The manifest page for every file below the source folder (core path):
// listed with size and checksum, subfolders' files first, each addressed
// below `inputs.url`. The page a previous make left at the folder's top is
// not listed: it is the page, not a file of the update. Raises Error when
// the folder or a file cannot be read, or when a file's name or folder holds
// a character the page's GBK cannot hold (the Error names the file).
[[nodiscard]] MadePage MakePage(const std::u16string& source_folder, const MakerInputs& inputs);

// Stores the page as GBK in the source folder's "upinfor.html" and checks
// that it is there; raises Error when it is not.
void StorePage(const std::u16string& source_folder, const std::u16string& page);

}  // namespace update
