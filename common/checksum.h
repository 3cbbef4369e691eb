#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// The CRC-32 of zip, gzip and PNG (reflected, polynomial 0xEDB88320) as a
// checksum text: eight upper-case hexadecimal digits with leading zeros.

// Fills the module's table for a reflected polynomial, entry n being the
// remainder of n after eight shifts.
// Kept for completeness: nothing on the run path calls it.
void MakeCRCTable(std::uint32_t polynomial);
[[nodiscard]] const std::array<std::uint32_t, 256>& CRCTable();

// Checksum of a file read in blocks of `block_kb` KiB (one block held at a
// time; sizes are 64-bit). The empty text when no ordinary file is at the
// path; a file that cannot be read raises Error.
[[nodiscard]] std::u16string FileCRC32(std::u16string_view path, std::int32_t block_kb);

// The same checksum summed piece by piece, for bytes that pass by once.
class RunningCRC32 {
 public:
  void Add(const std::uint8_t* data, std::size_t size);
  [[nodiscard]] std::u16string Text() const;

 private:
  std::uint32_t crc_ = 0;
};

// Checksum of the text's GBK bytes.
// Kept for completeness: nothing on the run path calls it.
[[nodiscard]] std::u16string StringCRC32(std::u16string_view text);

// One file of a folder listing.
struct FileListEntry {
  std::u16string name;    // without folder
  std::uint64_t size = 0;  // bytes
  // The folder given to ListFolderFiles, then "\" and each subfolder below
  // it; no trailing backslash.
  std::u16string folder;
  std::u16string crc32;
};

// The latest listing of ListFolderFiles; callers read it right after the call.
extern std::vector<FileListEntry> fileList;

// Lists every file below the folder into fileList: within each folder its
// subfolders' files come first (each subtree whole, subfolders by name),
// then its own files by name. Hidden files are listed too. A folder that
// cannot be listed raises Error and leaves fileList as it was; a failure part
// way leaves what was listed until then. So does what cannot be listed as a
// file, named in the Error: a dangling link, a pipe, a socket, a device, and
// on POSIX a name holding "\" (our paths' separator).
void ListFolderFiles(std::u16string_view folder);

}  // namespace update
