// SHA-256 and ECDSA P-256 on OpenSSL's libcrypto (3.x, EVP interfaces only).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/errors/error.h"

namespace update {
namespace {

// Raises Error with the name of the OpenSSL call that failed. Widening char by char to UTF-16 is
// right for ASCII only, which these names are.
[[noreturn]] void Fail(const char* what) { throw Error(u"加密库失败: " + std::u16string(what, what + std::char_traits<char>::length(what))); }

// The free function is a template argument, so an owner is built from the raw pointer alone, with
// no deleter to pass.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

constexpr char kGroup[] = "prime256v1";

// 04, X, Y: the uncompressed encoding of the point.
std::array<std::uint8_t, 65> EncodedPoint(const EcPublicKey& key) {
  std::array<std::uint8_t, 65> point{};
  point[0] = 0x04;
  std::copy(key.begin(), key.end(), point.begin() + 1);
  return point;
}

// A key from its parts; nothing when OpenSSL refuses them (a point off the
// curve, for one).
Pkey KeyFrom(const EcPublicKey& public_key, const std::array<std::uint8_t, 32>* private_key) {
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder) Fail("OSSL_PARAM_BLD_new");
  const std::array<std::uint8_t, 65> point = EncodedPoint(public_key);
  // The builder keeps pointers to the pushed point and number and copies them only in
  // OSSL_PARAM_BLD_to_param, so both must live until then; hence d is declared outside the branch.
  Bignum d;
  if (!OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())) {
    Fail("OSSL_PARAM_BLD_push");
  }
  if (private_key) {
    d.reset(BN_bin2bn(private_key->data(), static_cast<int>(private_key->size()), nullptr));
    if (!d || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get())) Fail("BN_bin2bn");
  }
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  if (!params) Fail("OSSL_PARAM_BLD_to_param");
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0) Fail("EVP_PKEY_fromdata_init");
  EVP_PKEY* key = nullptr;
  // A refusal here means a bad key, not a failed library, so it gives null and leaves the answer
  // to the caller: SignEcdsaP256 throws, VerifyEcdsaP256 returns false.
  if (EVP_PKEY_fromdata(context.get(), &key, private_key ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    return nullptr;
  }
  Pkey owned(key);
  // fromdata takes a point as given: whether it lies on the curve, and
  // whether d belongs to it, is checked apart.
  PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, owned.get(), nullptr));
  if (!check) Fail("EVP_PKEY_CTX_new_from_pkey");
  const int valid = private_key ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get());
  return valid == 1 ? std::move(owned) : nullptr;
}

}  // namespace

// Defined here so that crypto.h needs no OpenSSL types.
struct Sha256::State {
  MdContext context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
    Fail("EVP_DigestInit_ex");
  }
}

// Must stand where State is complete, since unique_ptr deletes it here.
Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) Fail("EVP_DigestUpdate");
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size) != 1 || size != digest.size()) {
    Fail("EVP_DigestFinal_ex");
  }
  return digest;
}

EcKeyPair GenerateEcKeyPair() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Fail("EVP_PKEY_Q_keygen");
  EcKeyPair pair;
  std::array<std::uint8_t, 65> point{};
  std::size_t point_size = 0;
  BIGNUM* d = nullptr;
  // The point has to come back uncompressed, 65 bytes starting with 04, because the 64 bytes after
  // the first are copied as X and Y.
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &point_size) != 1 ||
      point_size != point.size() || point[0] != 0x04 || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
    Fail("EVP_PKEY_get_param");
  }
  // d was null, so EVP_PKEY_get_bn_param allocated the number; from here on it is freed on every
  // path.
  Bignum owned_d(d);
  std::copy(point.begin() + 1, point.end(), pair.public_key.begin());
  // Padded on the left to 32 bytes: a scalar with leading zero bytes would otherwise come out
  // shorter and shifted.
  if (BN_bn2binpad(d, pair.private_key.data(), static_cast<int>(pair.private_key.size())) < 0) Fail("BN_bn2binpad");
  return pair;
}

// OpenSSL signs into DER, whose length varies, so the result is parsed and unpacked into the fixed
// r and s of EcSignature.
EcSignature SignEcdsaP256(const EcKeyPair& key, std::span<const std::uint8_t> message) {
  Pkey pkey = KeyFrom(key.public_key, &key.private_key);
  if (!pkey) throw Error(u"签名密钥无效");
  MdContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1) {
    Fail("EVP_DigestSignInit");
  }
  std::size_t size = 0;
  // With a null buffer the call only gives the largest size the signature can take. The second
  // call signs and sets size to the real length, which is why the parsing below goes by size and
  // not by der.size().
  if (EVP_DigestSign(context.get(), nullptr, &size, message.data(), message.size()) != 1) Fail("EVP_DigestSign");
  std::vector<std::uint8_t> der(size);
  if (EVP_DigestSign(context.get(), der.data(), &size, message.data(), message.size()) != 1) Fail("EVP_DigestSign");
  const unsigned char* at = der.data();
  Signature parsed(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(size)));
  if (!parsed) Fail("d2i_ECDSA_SIG");
  EcSignature signature{};
  // The get0 calls lend numbers that parsed still owns. Padding each to 32 bytes keeps s at offset
  // 32 whatever the length of r.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), signature.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), signature.data() + 32, 32) != 32) {
    Fail("BN_bn2binpad");
  }
  return signature;
}

// Goes the opposite way to SignEcdsaP256: the fixed r and s are encoded as DER, the form
// EVP_DigestVerify takes.
bool VerifyEcdsaP256(const EcPublicKey& key, std::span<const std::uint8_t> message, const EcSignature& signature) {
  Pkey pkey = KeyFrom(key, nullptr);
  if (!pkey) return false;
  Signature parts(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 hands r and s over to parts, so they are freed by hand only on this
  // failure path; BN_free accepts null.
  if (!parts || !r || !s || ECDSA_SIG_set0(parts.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    Fail("ECDSA_SIG_set0");
  }
  unsigned char* der = nullptr;
  // Because der is null, OpenSSL allocates the buffer itself, and the owner below releases it with
  // OPENSSL_free.
  const int der_size = i2d_ECDSA_SIG(parts.get(), &der);
  if (der_size <= 0) Fail("i2d_ECDSA_SIG");
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned_der(der, [](unsigned char* p) { OPENSSL_free(p); });
  MdContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1) {
    Fail("EVP_DigestVerifyInit");
  }
  // Only 1 means a match; a mismatch (0) and an error (negative) both give false.
  return EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(der_size), message.data(), message.size()) == 1;
}

}  // namespace update
