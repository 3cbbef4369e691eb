// root_certificate.exe add|remove HEX: puts a certificate authority (its DER
// bytes, in hexadecimal) into the current user's Root store, or takes it out,
// so that HTTPS tests under Wine can trust a throwaway authority. Exit 0 on
// success, 1 with the system's error code on stderr otherwise.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool FromHex(const wchar_t* text, std::vector<BYTE>& bytes) {
  const std::size_t length = std::wcslen(text);
  if (length == 0 || length % 2 != 0) return false;
  auto digit = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "root_certificate: %s failed: %lu\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<BYTE> der;
  const bool add = argc == 3 && std::wcscmp(argv[1], L"add") == 0;
  const bool remove = argc == 3 && std::wcscmp(argv[1], L"remove") == 0;
  if ((!add && !remove) || !FromHex(argv[2], der)) {
    std::fprintf(stderr, "usage: root_certificate add|remove HEX-OF-DER\n");
    return 2;
  }
  // The registry store itself: Wine's system "ROOT" store is a copy, in
  // which a delete does not last.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) return Fail("CertOpenStore");
  int status = 0;
  if (add) {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      status = Fail("CertAddEncodedCertificateToStore");
    }
  } else {
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!wanted) {
      status = Fail("CertCreateCertificateContext");
    } else {
      // Found by its bytes; the found context is freed by the delete.
      PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted,
                                                         nullptr);
      if (found && !CertDeleteCertificateFromStore(found)) status = Fail("CertDeleteCertificateFromStore");
      CertFreeCertificateContext(wanted);
    }
  }
  CertCloseStore(store, 0);
  return status;
}
