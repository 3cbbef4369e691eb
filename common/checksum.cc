#include "common/checksum.h"

#ifdef UPDATE_HAVE_ISAL
#include <isa-l/crc.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"

namespace update {
namespace {

std::array<std::uint32_t, 256> crc_table{};

// Both libraries take and give the complemented value, so 0 starts a sum.
std::uint32_t Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#ifdef UPDATE_HAVE_ISAL
  return crc32_gzip_refl(crc, data, size);
#else
  return static_cast<std::uint32_t>(crc32_z(crc, data, size));
#endif
}

std::u16string ChecksumText(std::uint32_t crc) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text(8, u'0');
  for (int i = 7; i >= 0; --i, crc >>= 4) text[static_cast<std::size_t>(i)] = kDigits[crc & 0xF];
  return text;
}

// What a listing cannot take: a name that is no file, or one no path of ours
// can reach.
[[noreturn]] void RaiseUnlisted(const std::u16string& folder, const std::u16string& name) {
  if (name.find(u'\\') != std::u16string::npos) {
    // Only POSIX names hold one; the name is shown as it is, not as a path.
    throw Error(u"文件名含有反斜杠(\\),无法作为路径使用: " + FromUtf8(NativePath(folder)) + u"/" + name);
  }
  const std::u16string path = folder + u"\\" + name;
  const std::u16string place = FromUtf8(NativePath(path));
  if (IsLink(path)) throw Error(u"链接指向的文件不存在或不是普通文件: " + place);
  throw Error(u"不是普通文件(管道、套接字或设备): " + place);
}

void ListInto(const std::u16string& folder, std::vector<FileListEntry>& list) {
  std::vector<std::u16string> left_out;
  const std::vector<FolderItem> items = ListFolder(folder, Links::kFollow, &left_out);
  // Skipped quietly, such a file would be missing from the update unnoticed.
  if (!left_out.empty()) RaiseUnlisted(folder, *std::min_element(left_out.begin(), left_out.end()));
  // In our paths "\" parts folders: on POSIX, where a name may hold one, such
  // a name would reach another file, or none.
  for (const FolderItem& item : items) {
    if (item.name.find(u'\\') != std::u16string::npos) RaiseUnlisted(folder, item.name);
  }
  for (const FolderItem& item : items) {
    if (item.is_folder) ListInto(folder + u"\\" + item.name, list);
  }
  for (const FolderItem& item : items) {
    if (item.is_folder) continue;
    list.push_back({item.name, item.size, folder, FileCRC32(folder + u"\\" + item.name, 1024)});
  }
}

}  // namespace

std::vector<FileListEntry> fileList;

void ListFolderFiles(std::u16string_view folder) {
  const std::u16string top(folder);
  (void)ListFolder(top);  // a folder that cannot be opened leaves the list alone
  fileList.clear();
  ListInto(top, fileList);
}

void MakeCRCTable(std::uint32_t polynomial) {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
    crc_table[n] = c;
  }
}

const std::array<std::uint32_t, 256>& CRCTable() { return crc_table; }

namespace {

// Files at least this big are summed in two halves at once, one on each
// core, and the halves' sums joined.
constexpr std::uint64_t kSplitSize = 64ull << 20;

// The sum of `length` bytes from `offset`; `read` tells how many there were.
std::uint32_t PartCRC32(std::u16string_view path, std::uint64_t offset, std::uint64_t length, std::size_t block,
                        std::uint64_t& read) {
  std::uint32_t crc = 0;
  read = 0;
  ReadFilePartInBlocks(path, offset, length, block, [&](const std::uint8_t* data, std::size_t n) {
    crc = Update(crc, data, n);
    read += n;
  });
  return crc;
}

// Halves too long for the library's join (its offsets are 32-bit on
// Windows) are not split.
bool Joinable(std::uint64_t size) {
  return size < static_cast<std::uint64_t>(std::numeric_limits<z_off_t>::max());
}

std::uint32_t SplitCRC32(std::u16string_view path, std::uint64_t size, std::size_t block) {
  const std::uint64_t half = size / 2 / block * block;
  std::uint64_t first_read = 0, second_read = 0;
  std::uint32_t second = 0;
  std::exception_ptr second_failure;
  std::thread other([&] {
    try {
      second = PartCRC32(path, half, UINT64_MAX - half, block, second_read);
    } catch (...) {
      second_failure = std::current_exception();
    }
  });
  std::uint32_t first = 0;
  try {
    first = PartCRC32(path, 0, half, block, first_read);
  } catch (...) {
    other.join();
    throw;
  }
  other.join();
  if (second_failure) std::rethrow_exception(second_failure);
  // A file that ended before its half has no second part.
  if (first_read < half) return first;
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_read)));
}

}  // namespace

std::u16string FileCRC32(std::u16string_view path, std::int32_t block_kb) {
  if (!OrdinaryFileExists(path)) return {};
  const std::size_t block = static_cast<std::size_t>(block_kb > 0 ? block_kb : 1024) * 1024;
  if (std::thread::hardware_concurrency() > 1) {
    const std::uint64_t size = FileSize(path);
    if (size >= kSplitSize && Joinable(size)) {
      return ChecksumText(SplitCRC32(path, size, std::min<std::size_t>(block, 256 * 1024)));
    }
  }
  std::uint32_t crc = 0;
  // Pieces that stay in the core's cache between the read and the sum.
  ReadFileInBlocks(path, std::min<std::size_t>(block, 256 * 1024), [&](const std::uint8_t* data, std::size_t n) {
    crc = Update(crc, data, n);
  });
  return ChecksumText(crc);
}

void RunningCRC32::Add(const std::uint8_t* data, std::size_t size) { crc_ = Update(crc_, data, size); }

std::u16string RunningCRC32::Text() const { return ChecksumText(crc_); }

std::u16string StringCRC32(std::u16string_view text) {
  const auto bytes = EncodeText(text, kAnsiCharset);
  return ChecksumText(Update(0, bytes.data(), bytes.size()));
}

}  // namespace update
