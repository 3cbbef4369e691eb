#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "maker/maker_view.h"
#include "manifest/manifest.h"
#include "platform/patch/zstd_patch.h"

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
  // Earlier releases as installed, each as typed in the system's form: a
  // file gets a patch from its copy at the same place in each (below).
  std::vector<std::u16string> previous_folders;
  int patch_level = kDefaultPatchLevel;
};

// The patches' compression levels (zstd's).
inline constexpr int kMinPatchLevel = 1;
inline constexpr int kMaxPatchLevel = 22;

// Told of each patch as it is made; false stops the make.
using PatchingReport = std::function<bool(const PatchingProgress&)>;

struct MadePage {
  std::u16string page;
  std::size_t filecount = 0;
  std::uint64_t totalsize = 0;  // bytes
  // For a signed page, the signature comment that follows the page's bytes.
  std::string signature;
  std::size_t patchcount = 0;  // patches written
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
//
// With previous folders, the patch folder (maker_texts::kPatchFolderName at
// the source folder's top, which is never listed) is first emptied of what
// earlier makes left, then gets a patch for each file and each different
// earlier copy of it: the old copy is the previous folder, the file's
// relative folder and its name. None where that is no ordinary file, has the
// file's SHA-256, or an earlier folder gave the same copy; none for an empty
// file, for a pair over the patch window's cap, or where the patch would not
// be clearly smaller than the file. Each patch is written at the patch
// folder, the relative folder, then "<name>.<first 16 hex digits of the old
// copy's SHA-256>.patch", addressed below `inputs.url` as a file there would
// be, and the entry gets a <patch> block for it and its file's SHA-256 (the
// updater checks a patched file against it). An earlier copy or a patch that
// cannot be read or written fails the make, naming the file; `report` is
// told of each patch as it goes and stops the make by returning false.
[[nodiscard]] MadePage MakePage(const std::u16string& source_folder, const MakerInputs& inputs,
                                const PatchingReport& report = {});

// Stores the page as GBK in the source folder's "upinfor.html", followed by
// its signature when it has one, and checks that it is there; raises Error
// when it is not.
void StorePage(const std::u16string& source_folder, const MadePage& made);

// The sequence of a page made at this moment: the UTC time as YYYYMMDDhhmmss.
[[nodiscard]] std::u16string SequenceNow();
// The expiry of a page made at this moment that stays valid for `days`.
[[nodiscard]] std::u16string ExpiryAfter(int days);

}  // namespace update
