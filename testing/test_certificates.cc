/*
 * Makes the keys and certificates for TLS tests: an authority, a second authority that stands for
 * an unknown one, and server certificates signed by either. All the work happens in the
 * TestCertificates constructor: NewKey and NewCertificate build the objects in memory, PemOf and
 * DerOf encode them, and the files go below folder_. Both authorities must exist before the first
 * server certificate is issued, because their keys sign it. Those two keys are not written out, so
 * nothing more can be signed once the constructor ends.
 */
#include "testing/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "testing/files.h"

namespace update::testing {
namespace {

constexpr long kDay = 24 * 60 * 60;

// These deleters free the OpenSSL objects even when Check throws halfway through.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// A throw here leaves the TestCertificates constructor; folder_ is complete by then, so its
// destructor still removes the folder.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making a test certificate: ") + what);
}

// P-256 keys: quick to make, accepted by every TLS stack the tests meet.
Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  // The context lets values such as "hash" and "keyid:always" be worked out from the two
  // certificates.
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "X509V3_EXT_conf_nid");
  // The certificate takes a copy, at the end of its list (-1), so the original is freed here.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Valid from `from_days` to `to_days` after now (negative: in the past).
// `issuer` and `issuer_key` null: self-signed, an authority.
Certificate NewCertificate(const std::string& common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                           long serial, long from_days, long to_days, const char* names) {
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  Check(c != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Offsets are in seconds: -60 days is -5184000.
  X509_gmtime_adj(X509_getm_notBefore(c), from_days * kDay);
  X509_gmtime_adj(X509_getm_notAfter(c), to_days * kDay);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  const bool authority = issuer == nullptr;
  X509* signer = authority ? c : issuer;
  // The name is copied, so for an authority, its own signer, the subject must be filled in before
  // this.
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  // Hashes the public key, which must therefore be set already.
  AddExtension(c, signer, NID_subject_key_identifier, "hash");
  if (authority) {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Fails unless the issuer has a subject key identifier; the authorities got theirs from the
    // call above.
    AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
    // A null `names` is for authorities only; with an issuer it must be given.
    AddExtension(c, signer, NID_subject_alt_name, names);
  }
  // Signed last, since the signature covers all the fields and extensions set above. Success
  // returns the signature's size, hence the test for more than zero.
  Check(X509_sign(c, authority ? key : issuer_key, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

template <typename Write>
std::string Pem(Write write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  Check(write(bio.get()) == 1, "PEM_write");
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied into the string before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string PemOf(X509* certificate) {
  return Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

std::string PemOf(EVP_PKEY* key) {
  // No cipher is given, so the key is written unencrypted and a server can load it without a
  // passphrase.
  return Pem([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

std::string DerOf(X509* certificate) {
  // Starting from null makes i2d_X509 allocate the buffer, which is then ours to free.
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate, &der);
  Check(size > 0, "i2d_X509");
  std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

}  // namespace

TestCertificates::TestCertificates() {
  const std::string dir = folder_.Native();
  const Key authority_key = NewKey();
  // Valid from 60 days ago, so that it covers the whole life of the expired certificate, which
  // starts 30 days ago.
  const Certificate authority =
      NewCertificate("update test authority", authority_key.get(), nullptr, nullptr, 1, -60, 30, nullptr);
  const Key stranger_key = NewKey();
  const Certificate stranger =
      NewCertificate("update test stranger", stranger_key.get(), nullptr, nullptr, 2, -60, 30, nullptr);
  authority_file_ = dir + "/authority.pem";
  WriteFile(authority_file_, PemOf(authority.get()));
  authority_der_ = DerOf(authority.get());
  char hashed[16];
  // OpenSSL looks up an authority in a folder by this name: eight hex digits of the subject's
  // hash, then a counter, 0 for the first with that hash.
  std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(authority.get()));
  authority_folder_ = dir + "/authorities";
  WriteFile(authority_folder_ + "/" + hashed, PemOf(authority.get()));

  // Raised before each use, so the server certificates get 11 to 14, apart from the authorities' 1
  // and 2.
  long serial = 10;
  // `name` is both the common name and the file name, so each call needs a different one or it
  // overwrites earlier files.
  auto issue = [&](const std::string& name, X509* issuer, EVP_PKEY* issuer_key, long from_days, long to_days,
                   const char* names) {
    const Key key = NewKey();
    const Certificate certificate =
        NewCertificate(name, key.get(), issuer, issuer_key, ++serial, from_days, to_days, names);
    CertificateFiles files{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
    // The chain as a server sends it: its own certificate, then the issuer's.
    WriteFile(files.certificate, PemOf(certificate.get()) + PemOf(issuer));
    WriteFile(files.key, PemOf(key.get()));
    return files;
  };
  valid_ = issue("localhost", authority.get(), authority_key.get(), -1, 30, "DNS:localhost");
  other_name_ = issue("elsewhere", authority.get(), authority_key.get(), -1, 30, "DNS:elsewhere.invalid");
  // The alternative name still matches localhost, so only the dates are wrong.
  expired_ = issue("expired", authority.get(), authority_key.get(), -30, -1, "DNS:localhost");
  // The stranger's certificate is sent in the chain, but that does not make a client trust it.
  unknown_issuer_ = issue("stranger", stranger.get(), stranger_key.get(), -1, 30, "DNS:localhost");
}

}  // namespace update::testing
