// SHA-256 and ECDSA P-256 on the system's CNG (bcrypt).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/crypto/crypto.h"
#include "platform/errors/error.h"

namespace update {
namespace {

[[noreturn]] void Fail(const char* what) { throw Error(u"加密库失败: " + std::u16string(what, what + std::char_traits<char>::length(what))); }

bool Succeeded(NTSTATUS status) { return BCRYPT_SUCCESS(status); }

// CNG's inputs are non-const pointers although it only reads them.
PUCHAR In(const std::uint8_t* bytes) { return const_cast<PUCHAR>(bytes); }

// An algorithm provider, opened on first use and kept for the process: an
// opening is costly, and a handle serves any number of threads.
class Provider {
 public:
  explicit Provider(LPCWSTR algorithm) {
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) Fail("BCryptOpenAlgorithmProvider");
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  ~Provider() { ::BCryptCloseAlgorithmProvider(handle_, 0); }

  [[nodiscard]] BCRYPT_ALG_HANDLE Get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

BCRYPT_ALG_HANDLE Sha256Algorithm() {
  static const Provider provider(BCRYPT_SHA256_ALGORITHM);
  return provider.Get();
}

BCRYPT_ALG_HANDLE EcdsaAlgorithm() {
  static const Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider.Get();
}

struct HashDestroyer {
  void operator()(BCRYPT_HASH_HANDLE hash) const { ::BCryptDestroyHash(hash); }
};
using Hash = std::unique_ptr<void, HashDestroyer>;

struct KeyDestroyer {
  void operator()(BCRYPT_KEY_HANDLE key) const { ::BCryptDestroyKey(key); }
};
using Key = std::unique_ptr<void, KeyDestroyer>;

constexpr ULONG kCoordinateSize = 32;
constexpr std::size_t kHeaderSize = sizeof(BCRYPT_ECCKEY_BLOB);

// CNG's key blobs: the header, then X and Y, then d in a private one.
using PublicBlob = std::array<std::uint8_t, kHeaderSize + 2 * kCoordinateSize>;
using PrivateBlob = std::array<std::uint8_t, kHeaderSize + 3 * kCoordinateSize>;

// A private blob's d is wiped when it goes.
struct WipedPrivateBlob {
  PrivateBlob bytes{};
  WipedPrivateBlob() = default;
  WipedPrivateBlob(const WipedPrivateBlob&) = delete;
  WipedPrivateBlob& operator=(const WipedPrivateBlob&) = delete;
  ~WipedPrivateBlob() { ::SecureZeroMemory(bytes.data(), bytes.size()); }
};

void PutHeader(std::uint8_t* blob, ULONG magic) {
  const BCRYPT_ECCKEY_BLOB header{magic, kCoordinateSize};
  std::memcpy(blob, &header, sizeof header);
}

// The key CNG makes of a blob; nothing when it refuses it (a point off the
// curve, for one). Wine 8 takes a point off the curve, and its
// verification then fails.
Key Import(LPCWSTR type, std::uint8_t* blob, std::size_t size) {
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!Succeeded(::BCryptImportKeyPair(EcdsaAlgorithm(), nullptr, type, &key, blob, static_cast<ULONG>(size), 0))) {
    return nullptr;
  }
  return Key(key);
}

bool VerifyDigest(const EcPublicKey& key, const Sha256Digest& digest, const EcSignature& signature) {
  PublicBlob blob{};
  PutHeader(blob.data(), BCRYPT_ECDSA_PUBLIC_P256_MAGIC);
  std::copy(key.begin(), key.end(), blob.begin() + kHeaderSize);
  const Key public_key = Import(BCRYPT_ECCPUBLIC_BLOB, blob.data(), blob.size());
  if (!public_key) return false;
  // Any refusal is a signature that does not verify (r or s of zero, for one).
  return Succeeded(::BCryptVerifySignature(public_key.get(), nullptr, In(digest.data()), static_cast<ULONG>(digest.size()),
                                           In(signature.data()), static_cast<ULONG>(signature.size()), 0));
}

}  // namespace

struct Sha256::State {
  Hash hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // No object buffer: CNG allocates the hash's state itself.
  if (!Succeeded(::BCryptCreateHash(Sha256Algorithm(), &hash, nullptr, 0, nullptr, 0, 0))) Fail("BCryptCreateHash");
  state_->hash.reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // One call takes at most a ULONG's worth of bytes.
  constexpr std::size_t kLargestCall = std::numeric_limits<ULONG>::max();
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t size = std::min(bytes.size() - done, kLargestCall);
    if (!Succeeded(::BCryptHashData(state_->hash.get(), In(bytes.data() + done), static_cast<ULONG>(size), 0))) {
      Fail("BCryptHashData");
    }
    done += size;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  if (!Succeeded(::BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    Fail("BCryptFinishHash");
  }
  return digest;
}

EcKeyPair GenerateEcKeyPair() {
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!Succeeded(::BCryptGenerateKeyPair(EcdsaAlgorithm(), &handle, 256, 0))) Fail("BCryptGenerateKeyPair");
  const Key key(handle);
  if (!Succeeded(::BCryptFinalizeKeyPair(handle, 0))) Fail("BCryptFinalizeKeyPair");
  WipedPrivateBlob blob;
  ULONG size = 0;
  if (!Succeeded(::BCryptExportKey(handle, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.bytes.data(),
                                   static_cast<ULONG>(blob.bytes.size()), &size, 0)) ||
      size != blob.bytes.size()) {
    Fail("BCryptExportKey");
  }
  BCRYPT_ECCKEY_BLOB header{};
  std::memcpy(&header, blob.bytes.data(), sizeof header);
  if (header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC || header.cbKey != kCoordinateSize) Fail("BCryptExportKey");
  EcKeyPair pair;
  const auto parts = blob.bytes.begin() + kHeaderSize;
  std::copy(parts, parts + 2 * kCoordinateSize, pair.public_key.begin());
  std::copy(parts + 2 * kCoordinateSize, parts + 3 * kCoordinateSize, pair.private_key.begin());
  return pair;
}

EcSignature SignEcdsaP256(const EcKeyPair& key, std::span<const std::uint8_t> message) {
  WipedPrivateBlob blob;
  PutHeader(blob.bytes.data(), BCRYPT_ECDSA_PRIVATE_P256_MAGIC);
  std::copy(key.public_key.begin(), key.public_key.end(), blob.bytes.begin() + kHeaderSize);
  std::copy(key.private_key.begin(), key.private_key.end(), blob.bytes.begin() + kHeaderSize + 2 * kCoordinateSize);
  const Key private_key = Import(BCRYPT_ECCPRIVATE_BLOB, blob.bytes.data(), blob.bytes.size());
  if (!private_key) throw Error(u"签名密钥无效");
  const Sha256Digest digest = Sha256Of(message);
  EcSignature signature{};
  ULONG size = 0;
  if (!Succeeded(::BCryptSignHash(private_key.get(), nullptr, In(digest.data()), static_cast<ULONG>(digest.size()),
                                  signature.data(), static_cast<ULONG>(signature.size()), &size, 0)) ||
      size != signature.size()) {
    Fail("BCryptSignHash");
  }
  // The import may take X, Y and d without checking that they belong
  // together (Wine 8 does); a d that is not the point's shows as a
  // signature its point does not verify.
  if (!VerifyDigest(key.public_key, digest, signature)) throw Error(u"签名密钥无效");
  return signature;
}

bool VerifyEcdsaP256(const EcPublicKey& key, std::span<const std::uint8_t> message, const EcSignature& signature) {
  return VerifyDigest(key, Sha256Of(message), signature);
}

}  // namespace update
