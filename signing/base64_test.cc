/*
 * Checks Base64 against known answers in both directions and against texts that are close to valid
 * but must be refused.
 */
#include "signing/base64.h"

#include <gtest/gtest.h>

namespace update {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648's test vectors, both ways.
TEST(Base64, KnownAnswersBothWays) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(Bytes(plain)), encoded);
    EXPECT_EQ(DecodeBase64(encoded), Bytes(plain)) << encoded;
  }
  // Bytes with the high bit set, and a '/' in the output: 00 FF FB gives "AP/7" and EF BE gives
  // "774=".
  const std::vector<std::uint8_t> all = {0x00, 0xFF, 0xFB, 0xEF, 0xBE};
  EXPECT_EQ(EncodeBase64(all), "AP/7774=");
  EXPECT_EQ(DecodeBase64("AP/7774="), all);
}

TEST(Base64, OnlyTheCanonicalFormDecodes) {
  // "Zh==" has a bit set below its one byte, "Zg==Zg==" has padding before the last group, and '-'
  // and '_' belong to the URL-safe alphabet.
  for (const char* text : {"Zg", "Zg=", "Zg===", "Z===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Zg==Zg==", "Zm-v", "Zm_v"}) {
    EXPECT_EQ(DecodeBase64(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace update
