/*
 * Checks SHA-256 and ECDSA P-256 against published vectors, then signing against verification. Hex
 * text becomes the fixed-size arrays that the crypto calls take, and the key and signatures the
 * tests share are built from it as constants. Known signatures test verification alone. Signing
 * gives different bytes on each call, so its results are judged by verifying them, not by
 * comparing them with a vector.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace update {
namespace {

// Takes two digits at a time, so "ba78" gives 0xBA, 0x78. An odd last digit is dropped, and a pair
// with no hex digit makes std::stoi throw.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// The text must hold no more than N bytes, that is 2 * N digits, because the copy is not bounded
// by N. Shorter text leaves zeros at the end.
template <std::size_t N>
std::array<std::uint8_t, N> ArrayFromHex(std::string_view hex) {
  const std::vector<std::uint8_t> bytes = FromHex(hex);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// A view of the text, not a copy: the characters must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FIPS 180-2's examples, and one that spans several blocks given in pieces.
TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(Sha256Of(Bytes("")), ArrayFromHex<32>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(Sha256Of(Bytes("abc")), ArrayFromHex<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // These 56 bytes fill one block but for 8; the padding byte and the 8-byte length make 65, so a
  // second block is needed.
  EXPECT_EQ(Sha256Of(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            ArrayFromHex<32>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
  Sha256 million;
  const std::string thousand(1000, 'a');
  // 1000 is 15 blocks of 64 and 40 bytes over, so most pieces start inside a block and the hash
  // must carry the rest between calls.
  for (int i = 0; i < 1000; ++i) million.Update(Bytes(thousand));
  EXPECT_EQ(million.Finish(), ArrayFromHex<32>("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

// RFC 6979, A.2.5: the P-256 key and its signatures with SHA-256.
const EcKeyPair kRfcKey = {
    ArrayFromHex<64>("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                     "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299"),
    ArrayFromHex<32>("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721")};
const EcSignature kSampleSignature = ArrayFromHex<64>(
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
const EcSignature kTestSignature = ArrayFromHex<64>(
    "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367"
    "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");

TEST(EcdsaP256, VerifiesKnownAnswersAndNothingElse) {
  EXPECT_TRUE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("sample"), kSampleSignature));
  EXPECT_TRUE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("test"), kTestSignature));
  EXPECT_FALSE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("test"), kSampleSignature));
  EXPECT_FALSE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("Sample"), kSampleSignature));
  EcSignature flipped = kSampleSignature;
  // Bytes 0 to 31 are r and 32 to 63 are s, so this changes s alone.
  flipped[40] ^= 0x01;
  EXPECT_FALSE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("sample"), flipped));
  EXPECT_FALSE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("sample"), EcSignature{}));
  EcPublicKey off_curve = kRfcKey.public_key;
  // An X has at most two Y values on the curve, y and p - y; changing the lowest bit of this Y
  // gives neither.
  off_curve[63] ^= 0x01;
  EXPECT_FALSE(VerifyEcdsaP256(off_curve, Bytes("sample"), kSampleSignature));
  EXPECT_FALSE(VerifyEcdsaP256(EcPublicKey{}, Bytes("sample"), kSampleSignature));
}

// Signatures are randomised: each one verifies, with its own key only.
TEST(EcdsaP256, SignsWhatVerifies) {
  const EcSignature first = SignEcdsaP256(kRfcKey, Bytes("sample"));
  const EcSignature second = SignEcdsaP256(kRfcKey, Bytes("sample"));
  EXPECT_TRUE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("sample"), first));
  EXPECT_TRUE(VerifyEcdsaP256(kRfcKey.public_key, Bytes("sample"), second));
  // This would fail for a signer that derives its nonce from key and message, as RFC 6979 does.
  EXPECT_NE(first, second);
  const EcKeyPair other = GenerateEcKeyPair();
  EXPECT_NE(other.public_key, kRfcKey.public_key);
  EXPECT_FALSE(VerifyEcdsaP256(other.public_key, Bytes("sample"), first));
  EXPECT_TRUE(VerifyEcdsaP256(other.public_key, Bytes("sample"), SignEcdsaP256(other, Bytes("sample"))));
}

TEST(EcdsaP256, KeyPairThatDoesNotMatchIsRefused) {
  EcKeyPair mismatched = kRfcKey;
  // Only d changes. The refusal may come from the key's import or from checking the new signature
  // with the public key, and either passes.
  mismatched.private_key[31] ^= 0x01;
  EXPECT_ANY_THROW((void)SignEcdsaP256(mismatched, Bytes("sample")));
}

}  // namespace
}  // namespace update
