#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "manifest/manifest.h"

namespace update {

// What the maintainer typed: the header texts (they go into the page
// unchanged; its entries and total are the make's) and the base address of
// the entries.
struct MakerInputs {
  ManifestSource header;
  std::u16string url;
  // A private key file (core path): the page is signed with it.
  std::u16string key_file;
  // With a key file: the page expires this many days after the make.
  std::optional<int> expires_days;
};

struct MadePage {
  std::u16string page;
  std::size_t filecount = 0;
  std::uint64_t totalsize = 0;  // bytes
  // For a signed page, the signature comment that follows the page's bytes.
  std::string signature;
};

// The manifest page for every file below the source folder (core path):
// listed with size and checksum, subfolders' files first, each addressed
// below `inputs.url`. The page a previous make left at the folder's top is
// not listed: it is the page, not a file of the update. Each address is
// percent-encoded where a URL would misread it, and each path and name
// written so that the updater reads it back as it is. Raises Error when the
// folder or a file cannot be read, and, naming the file, when the page could
// not work for it: a name or folder holding a character the page's GBK
// cannot hold, a place the updater refuses (a ":", one of its own folders),
// a name the page reader takes for markup; also for what is no file (a
// dangling link, a pipe, a device) and, on POSIX, a name holding "\".
// With a key file, every entry gets its file's SHA-256, the page a sequence
// (the UTC time as YYYYMMDDhhmmss), with `expires_days` an <expires> time
// that many days on, and a signature of its GBK bytes; a key
// file that cannot be read or holds no key raises Error before any file is
// read.
[[nodiscard]] MadePage MakePage(const std::u16string& source_folder, const MakerInputs& inputs);

// Stores the page as GBK in the source folder's "upinfor.html", followed by
// its signature when it has one, and checks that it is there; raises Error
// when it is not.
void StorePage(const std::u16string& source_folder, const MadePage& made);

// The sequence of a page made at this moment: the UTC time as YYYYMMDDhhmmss.
[[nodiscard]] std::u16string SequenceNow();
// The expiry of a page made at this moment that stays valid for `days`.
[[nodiscard]] std::u16string ExpiryAfter(int days);

}  // namespace update
