#pragma once

#include <string>

#include "testing/temp_folder.h"

namespace update::testing {

// A server certificate and its private key, as PEM files.
struct CertificateFiles {
  std::string certificate;
  std::string key;
};

// A throwaway certificate authority and server certificates it signed, made
// with OpenSSL's library into a folder of their own (removed with the
// object), for TLS tests against a real server.
class TestCertificates {
 public:
  TestCertificates();

  // The authority's certificate, PEM (for SSL_CERT_FILE) and DER bytes
  // (for a certificate store).
  [[nodiscard]] const std::string& AuthorityFile() const { return authority_file_; }
  [[nodiscard]] const std::string& AuthorityDer() const { return authority_der_; }
  // A folder holding only the authority, under its hashed name (for SSL_CERT_DIR).
  [[nodiscard]] const std::string& AuthorityFolder() const { return authority_folder_; }

  // For DNS:localhost, valid now.
  [[nodiscard]] const CertificateFiles& Valid() const { return valid_; }
  // For another name only.
  [[nodiscard]] const CertificateFiles& OtherName() const { return other_name_; }
  // For DNS:localhost, but its time ended yesterday.
  [[nodiscard]] const CertificateFiles& Expired() const { return expired_; }
  // For DNS:localhost, signed by an authority nobody trusts.
  [[nodiscard]] const CertificateFiles& UnknownIssuer() const { return unknown_issuer_; }

 private:
  TempFolder folder_;
  std::string authority_file_;
  std::string authority_der_;
  std::string authority_folder_;
  CertificateFiles valid_;
  CertificateFiles other_name_;
  CertificateFiles expired_;
  CertificateFiles unknown_issuer_;
};

}  // namespace update::testing
