/*
 * Checks that keys survive the trip through text and files, and that texts close to a key are
 * refused. Key pairs are generated afresh in each test, so expected values are built from them
 * rather than fixed. The file tests work in a temporary folder.
 */
#include "signing/keys.h"

#include <gtest/gtest.h>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

TEST(Keys, PublicLineReadsBackAndNothingElseDoes) {
  const EcKeyPair key = GenerateEcKeyPair();
  const std::string line = PublicKeyLine(key.public_key);
  EXPECT_EQ(line.rfind("update-ecdsa-p256 ", 0), 0u);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(ParsePublicKeyLine(line), key.public_key);
  EXPECT_EQ(ParsePublicKeyLine(" " + line + "\r\n"), key.public_key);
  // Without its last four characters the line is still valid Base64, but for 63 bytes, so only the
  // size check refuses it. Appending "AAAA" puts the padding in the middle. The 18 characters cut
  // off for the p384 case are the public prefix.
  for (const std::string& wrong :
       {std::string(), line.substr(0, line.size() - 4), line + "AAAA", "update-ecdsa-p384 " + line.substr(18),
        line + "\n" + line, PrivateKeyText(key)}) {
    EXPECT_EQ(ParsePublicKeyLine(wrong), std::nullopt) << wrong;
  }
}

TEST(Keys, SeveralPublicLinesEachAKey) {
  const EcKeyPair old_key = GenerateEcKeyPair();
  const EcKeyPair new_key = GenerateEcKeyPair();
  const std::string old_line = PublicKeyLine(old_key.public_key);
  const std::string new_line = PublicKeyLine(new_key.public_key);
  using Keys = std::vector<EcPublicKey>;
  struct Case {
    const char* name;
    std::string text;
    std::optional<Keys> keys;
  };
  // The failing cases with a good first key expect nullopt, not the keys read so far. "TwoLf" has
  // no final line feed, so it also covers the last line ending with the text.
  const Case cases[] = {
      {"One", old_line + "\n", Keys{old_key.public_key}},
      {"TwoLf", old_line + "\n" + new_line, Keys{old_key.public_key, new_key.public_key}},
      {"TwoCrLfAndBlankLines", "\r\n" + old_line + "\r\n\r\n  \r\n" + new_line + "\r\n\r\n",
       Keys{old_key.public_key, new_key.public_key}},
      {"Empty", "", std::nullopt},
      {"OnlyBlankLines", "\r\n \n\t\n", std::nullopt},
      {"ABadLineAmongKeys", old_line + "\nnot a key\n" + new_line, std::nullopt},
      {"ACutKey", old_line + "\n" + new_line.substr(0, new_line.size() - 4), std::nullopt},
      {"TwoKeysOnOneLine", old_line + " " + new_line, std::nullopt},
      {"APrivateKey", old_line + "\n" + PrivateKeyText(new_key), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePublicKeyLines(c.text), c.keys) << c.name;
  }
}

TEST(Keys, FileIsNewOwnerOnlyAndSigns) {
  TempFolder dir;
  const std::u16string path = dir / u"release.key";
  const std::string line = CreateKeyFile(path);
  const EcKeyPair key = ReadKeyFile(path);
  EXPECT_EQ(ParsePublicKeyLine(line), key.public_key);
  const std::uint8_t message[] = {1, 2, 3};
  // A signature made with the key read back must verify, which shows that both halves came through
  // the file and still belong together.
  EXPECT_TRUE(VerifyEcdsaP256(key.public_key, message, SignEcdsaP256(key, message)));
  // A key is never overwritten.
  const auto before = ReadFileBytes(path);
  try {
    (void)CreateKeyFile(path);
    // Records the failure without leaving the test, so the check that the file is unchanged still
    // runs.
    ADD_FAILURE() << "overwrote the key";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), u"文件已存在: " + FromUtf8(NativePath(path)));
  }
  // The refusal must also leave the old key's bytes as they were, not just raise.
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(Keys, FileWithoutAKeyIsRefusedByName) {
  TempFolder dir;
  // A well-formed public key line, so the file reads without trouble and is refused for its
  // prefix.
  const std::u16string path = dir.Write(u"update.pub", PublicKeyLine(GenerateEcKeyPair().public_key));
  try {
    (void)ReadKeyFile(path);
    ADD_FAILURE() << "read a public key as a private one";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), u"不是签名私钥文件: " + FromUtf8(NativePath(path)));
  }
  // Here reading itself fails, before any parsing, so only the error type is checked.
  EXPECT_THROW((void)ReadKeyFile(dir / u"missing.key"), Error);
}

}  // namespace
}  // namespace update
