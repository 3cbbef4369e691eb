// What a signed update reads from outside: the served page's signature
// comment, a public key line, Base64, and the head of a download's answer.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "http/response_head.h"
#include "signing/base64.h"
#include "signing/keys.h"
#include "signing/page_signature.h"

namespace update {
namespace {

const EcKeyPair& FuzzKey() {
  static const EcKeyPair key = GenerateEcKeyPair();
  return key;
}

}  // namespace
}  // namespace update

// Input parts: a page, a Base64 text or key line, a response head.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  fuzz::Parts parts(fuzz::Bytes(data, size));
  const fuzz::Bytes page = parts.Next();
  const std::string_view text = fuzz::AsChars(parts.Next());
  const std::u16string head = fuzz::Text(parts.Rest());

  // No page but one this key signed verifies; that one does, blanks after it too.
  FUZZ_CHECK(CheckPageSignature(page, FuzzKey().public_key) != PageSignature::kValid);
  if (page.size() < 4096) {
    std::string signed_page(fuzz::AsChars(page));
    signed_page += PageSignatureComment(FuzzKey(), page) + "\r\n";
    const fuzz::Bytes bytes(reinterpret_cast<const std::uint8_t*>(signed_page.data()), signed_page.size());
    FUZZ_CHECK(CheckPageSignature(bytes, FuzzKey().public_key) == PageSignature::kValid);
  }

  // Decoding takes the canonical form only: it encodes back to itself.
  if (const auto decoded = DecodeBase64(text)) FUZZ_CHECK(EncodeBase64(*decoded) == text);
  if (const auto key = ParsePublicKeyLine(text)) FUZZ_CHECK(ParsePublicKeyLine(PublicKeyLine(*key)) == key);
  (void)ParsePrivateKeyText(text);

  // A head's values lie inside it.
  if (const auto value = HeaderValue(head, u"Content-Range")) {
    FUZZ_CHECK(value->size() <= head.size());
    (void)ContentRangeStart(*value);
  }
  FUZZ_CHECK(RangeValidator(head).size() <= head.size());
  return 0;
}
