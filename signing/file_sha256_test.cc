#include "signing/file_sha256.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace update {
namespace {

TEST(FileSHA256, DigestOfTheBytesOrEmptyWithoutAFile) {
  testing::TempFolder dir;
  EXPECT_EQ(FileSHA256(dir.Write(u"abc", "abc")), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FileSHA256(dir.Write(u"empty", "")), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Across the read blocks.
  EXPECT_EQ(FileSHA256(dir.Write(u"million", std::string(1000000, 'a'))),
            u"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(FileSHA256(dir / u"missing"), u"");
  EXPECT_EQ(FileSHA256(dir.Path()), u"");
}

}  // namespace
}  // namespace update
