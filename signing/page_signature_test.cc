/*
 * Signs a small page with a fresh key and checks it as it stands, with blanks after it, with
 * another key and with its bytes changed. The tests tell a missing signature from a wrong one
 * where the case decides which it is.
 */
#include "signing/page_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace update {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::string kPage = "<div style='display:none'><root>\r\n<version>1</version>\r\n<list>\r\n</list>\r\n</root></div>";

TEST(PageSignature, SignedPageVerifiesWithItsKeyOnly) {
  const EcKeyPair key = GenerateEcKeyPair();
  const std::string signed_page = kPage + PageSignatureComment(key, Bytes(kPage));
  // The search starts at the page's end and goes backwards, so equality means the comment begins
  // right after the last page byte.
  EXPECT_EQ(signed_page.rfind("\r\n<!-- update-signature ecdsa-p256 ", kPage.size()), kPage.size());
  EXPECT_EQ(CheckPageSignature(Bytes(signed_page), key.public_key), PageSignature::kValid);
  EXPECT_EQ(CheckPageSignature(Bytes(signed_page + "\r\n \n"), key.public_key), PageSignature::kValid);
  EXPECT_EQ(CheckPageSignature(Bytes(signed_page), GenerateEcKeyPair().public_key), PageSignature::kWrong);
}

// Any one byte changed, before the signature or in it, and the page is
// refused; so is a page without one, or with more after it.
TEST(PageSignature, AnyChangeIsRefused) {
  const EcKeyPair key = GenerateEcKeyPair();
  const std::string signed_page = kPage + PageSignatureComment(key, Bytes(kPage));
  for (std::size_t at = 0; at < signed_page.size(); ++at) {
    std::string changed = signed_page;
    // Flipping the lowest bit always gives a different byte. The result may be kMissing or kWrong,
    // depending on whether a marker was hit.
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_NE(CheckPageSignature(Bytes(changed), key.public_key), PageSignature::kValid) << "byte " << at;
  }
  EXPECT_EQ(CheckPageSignature(Bytes(kPage), key.public_key), PageSignature::kMissing);
  EXPECT_EQ(CheckPageSignature(Bytes(signed_page + "<li>more</li>"), key.public_key), PageSignature::kMissing);
  // The comment is whole but the page has lost its first two bytes, hence kWrong and not kMissing.
  EXPECT_EQ(CheckPageSignature(Bytes(signed_page.substr(2)), key.public_key), PageSignature::kWrong);
  EXPECT_EQ(CheckPageSignature({}, key.public_key), PageSignature::kMissing);
}

}  // namespace
}  // namespace update
