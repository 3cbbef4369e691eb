/*
 * Checks the file sums on temporary files: against fixed digests, against each other, and for
 * paths without an ordinary file.
 */
#include "signing/file_sha256.h"

#include <gtest/gtest.h>

#include "common/checksum.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

TEST(FileSHA256, DigestOfTheBytesOrEmptyWithoutAFile) {
  testing::TempFolder dir;
  EXPECT_EQ(FileSHA256(dir.Write(u"abc", "abc")), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An empty file has a digest of its own, unlike the missing file below.
  EXPECT_EQ(FileSHA256(dir.Write(u"empty", "")), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Across the read blocks.
  EXPECT_EQ(FileSHA256(dir.Write(u"million", std::string(1000000, 'a'))),
            u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(FileSHA256(dir / u"missing"), u"");
  // A folder exists but is no ordinary file, so it counts as missing.
  EXPECT_EQ(FileSHA256(dir.Path()), u"");
}

TEST(FileCRC32AndSHA256, BothSumsAsEachAloneGivesThem) {
  testing::TempFolder dir;
  // The million bytes take three full blocks of 262144 and a fourth of 213568, so the sums must
  // carry over between blocks.
  for (const std::u16string& path : {dir.Write(u"abc", "abc"), dir.Write(u"empty", ""),
                                     dir.Write(u"million", std::string(1000000, 'a'))}) {
    const FileSums sums = FileCRC32AndSHA256(path);
    EXPECT_EQ(sums.crc32, FileCRC32(path, 1024));
    EXPECT_EQ(sums.sha256, FileSHA256(path));
  }
  // A fixed value as well, since the comparisons above would still pass if both functions were
  // wrong in the same way.
  EXPECT_EQ(FileCRC32AndSHA256(dir.Write(u"abc2", "abc")).crc32, u"352441C2");
  const FileSums missing = FileCRC32AndSHA256(dir / u"missing");
  EXPECT_EQ(missing.crc32, u"");
  EXPECT_EQ(missing.sha256, u"");
}

}  // namespace
}  // namespace update
