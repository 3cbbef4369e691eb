/*
 * Checks the module's checksums against known values and against TableChecksum, which sums byte by
 * byte over the table from MakeCRCTable and so reaches the result by a second route. Files are
 * written into a TempFolder and read back by path, which covers the plain block loop and, on a
 * machine with several cores, the split one for big files. The listing tests look at fileList, a
 * global that ListFolderFiles refills, so they read it right after the call.
 */
#include "common/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors/error.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// The byte-at-a-time loop over the module's table, as a second opinion.
std::u16string TableChecksum(const std::string& bytes) {
  // The table is shared and starts as zeros, so it is filled here rather than relying on another
  // test having run.
  MakeCRCTable(0xEDB88320u);
  // The register starts as all ones and is complemented at the end. The libraries do both inside,
  // which is why the module's own sums start at 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = CRCTable()[(crc ^ b) & 0xFF] ^ (crc >> 8);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc ^ 0xFFFFFFFFu);
  return std::u16string(text, text + 8);
}

TEST(FileCRC32, KnownValuesForAnyBlockSize) {
  TempFolder dir;
  const auto digits = dir.Write(u"digits", "123456789");
  const auto empty = dir.Write(u"empty", "");
  const auto leading_zero = dir.Write(u"x31", "x31");
  // A block size of 0 falls back to 1024 KiB.
  for (int block_kb : {1, 1024, 0}) {
    EXPECT_EQ(FileCRC32(digits, block_kb), u"CBF43926");
    EXPECT_EQ(FileCRC32(empty, block_kb), u"00000000");
    // This content was chosen for a sum that begins with two zeros, which must not be dropped from
    // the text.
    EXPECT_EQ(FileCRC32(leading_zero, block_kb), u"001685F0");
  }
}

TEST(FileCRC32, BlockBoundariesReadWhole) {
  TempFolder dir;
  std::string block(1024, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  // With 1 KiB blocks the first file fills one block exactly, and the second leaves a single byte
  // for another block.
  const auto one = dir.Write(u"one", block);
  const auto one_plus = dir.Write(u"one_plus", block + "z");
  EXPECT_EQ(FileCRC32(one, 1), TableChecksum(block));
  EXPECT_EQ(FileCRC32(one_plus, 1), TableChecksum(block + "z"));
}

// A file big enough to be summed in two halves at once gives the sum of
// its bytes in order, whatever the halves' seam falls on; so does the
// running sum of the same bytes in pieces.
TEST(FileCRC32, BigFileSummedInHalvesAndRunningSumAgreeWithTheTable) {
  // Just above the 64 MiB from which files are split, and no multiple of a block size, so the last
  // block is a partial one.
  std::string bytes((64u << 20) + 12345, '\0');
  // A xorshift generator gives the same bytes in each run. Its state must not be 0, or it would
  // stay 0.
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  const std::u16string expected = TableChecksum(bytes);
  TempFolder dir;
  const std::u16string path = dir.Write(u"big.bin", bytes);
  // The seam is half the size rounded down to a whole block: byte 33560576 for 1 KiB blocks and
  // byte 33554432 for the other two, which are both capped at 256 KiB.
  for (const std::int32_t block_kb : {1, 1024, 3000}) EXPECT_EQ(FileCRC32(path, block_kb), expected) << block_kb;
  RunningCRC32 running;
  for (std::size_t at = 0; at < bytes.size(); at += 1000003) {
    // The last piece is shorter: 67 full pieces leave 121008 bytes.
    const std::size_t n = std::min<std::size_t>(1000003, bytes.size() - at);
    running.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
  }
  EXPECT_EQ(running.Text(), expected);
}

TEST(FileCRC32, NoOrdinaryFileGivesEmptyText) {
  TempFolder dir;
  dir.Write(u"sub/x", "x");
  EXPECT_EQ(FileCRC32(dir / u"missing", 1024), u"");
  EXPECT_EQ(FileCRC32(dir / u"sub", 1024), u"");
}

TEST(FileCRC32, DotNamedFileHasItsRealChecksum) {
  TempFolder dir;
  dir.Write(u".env", "123456789");
  dir.Write(u".config/.x", "");
  EXPECT_EQ(FileCRC32(dir / u".env", 1024), u"CBF43926");
  // An empty file has a sum of zeros, unlike a missing one, which gives the empty text.
  EXPECT_EQ(FileCRC32(dir / u".config\\.x", 1024), u"00000000");
}

TEST(StringCRC32, UsesGbkBytes) {
  EXPECT_EQ(StringCRC32(u""), u"00000000");
  EXPECT_EQ(StringCRC32(u"123456789"), u"CBF43926");
  // Three bytes are summed, D6 D0 for the Chinese character and 61 for the letter. UTF-8 or UTF-16
  // bytes would give another sum.
  EXPECT_EQ(StringCRC32(u"中a"), u"CDC80441");
}

TEST(MakeCRCTable, FillsReflectedTable) {
  MakeCRCTable(0xEDB88320u);
  EXPECT_EQ(CRCTable()[0], 0u);
  EXPECT_EQ(CRCTable()[1], 0x77073096u);
  EXPECT_EQ(CRCTable()[255], 0x2D02EF8Du);
}

// Flattens the listing to one string per entry, so a single comparison checks folder, name,
// checksum and order. Sizes are not included.
std::vector<std::u16string> Listed() {
  std::vector<std::u16string> listed;
  for (const FileListEntry& e : fileList) listed.push_back(e.folder + u"|" + e.name + u"|" + e.crc32);
  return listed;
}

TEST(ListFolderFiles, SubfoldersFirstThenFilesByName) {
  TempFolder dir;
  dir.Write(u"b", "123456789");
  dir.Write(u"a", "");
  dir.Write(u"sub/c", "x31");
  dir.Write(u"sub/deeper/d", "");
  dir.Write(u"other/e", "");
  ListFolderFiles(dir.Path());
  const std::u16string top = dir.Path();
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{
                          top + u"\\other|e|00000000",
                          top + u"\\sub\\deeper|d|00000000",
                          top + u"\\sub|c|001685F0",
                          top + u"|a|00000000",
                          top + u"|b|CBF43926",
                      }));
  EXPECT_EQ(fileList.back().size, 9u);
}

TEST(ListFolderFiles, ReplacesTheListAndKeepsItWhenTheFolderIsMissing) {
  TempFolder dir;
  dir.Write(u"full/a", "1");
  dir.Write(u"empty/.keep-folder/x", "");
  ListFolderFiles(dir / u"full");
  ASSERT_EQ(fileList.size(), 1u);
  // The folder is opened once before the list is cleared, so this failure leaves the earlier entry
  // in place.
  EXPECT_THROW(ListFolderFiles(dir / u"missing"), Error);
  EXPECT_EQ(fileList.size(), 1u);
  std::u16string empty_folder = dir / u"none";
  dir.Write(u"none/sub/.env", "123456789");
  ListFolderFiles(empty_folder);
  ASSERT_EQ(fileList.size(), 1u);
  EXPECT_EQ(fileList[0].crc32, u"CBF43926");  // a dot-named file is an ordinary file
}

}  // namespace
}  // namespace update
