#!/bin/bash
# The signing of ./dev dist, with a throwaway CA and code-signing
# certificate made here:
#   sign_exe_test.sh UPDATE_EXE WINE_RUN WINEPREFIX
set -euo pipefail
exe=$(realpath "$1")
wine_run=$(realpath "$2")
prefix=$3
sign=$(cd "$(dirname "$0")" && pwd)/sign_exe.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAILED: $*" >&2; exit 1; }

make_ca() {  # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
    -subj "/CN=$1 test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign 2>/dev/null
}
make_ca ca
make_ca other
printf 'secret pass\n' > pass.txt
# OpenSSL reads the second line of a file named for both -passin and -passout.
cp pass.txt key-pass.txt
openssl req -newkey rsa:2048 -keyout signer.key -passout file:pass.txt -out signer.csr -subj "/CN=update signer" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n' > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile signer.ext \
  -out signer.pem 2>/dev/null
openssl pkcs12 -export -in signer.pem -inkey signer.key -passin file:key-pass.txt -certfile ca.pem \
  -passout file:pass.txt -out signer.p12 2>/dev/null

verifies() {  # FILE CA
  osslsigncode verify -in "$1" -CAfile "$2" >verify.log 2>&1
}

# PEM certificate and password-protected key.
UPDATE_SIGN_CERT=signer.pem UPDATE_SIGN_KEY=signer.key UPDATE_SIGN_PASSWORD_FILE=pass.txt \
  bash "$sign" "$exe" pem.exe || fail "signing with PEM files"
verifies pem.exe ca.pem || { cat verify.log; fail "the PEM-signed program does not verify"; }
if verifies pem.exe other.pem; then fail "verified against a CA that did not sign it"; fi

# PKCS#12.
UPDATE_SIGN_PKCS12=signer.p12 UPDATE_SIGN_PASSWORD_FILE=pass.txt bash "$sign" "$exe" p12.exe ||
  fail "signing with a PKCS#12 file"
verifies p12.exe ca.pem || { cat verify.log; fail "the PKCS#12-signed program does not verify"; }

# A changed byte breaks the signature.
cp p12.exe changed.exe
printf '\x90' | dd of=changed.exe bs=1 seek=4096 conv=notrunc status=none
if verifies changed.exe ca.pem; then fail "a changed program still verifies"; fi

# No certificate: nothing signed, nothing written. A wrong password: a
# failure, nothing written.
status=0
bash "$sign" "$exe" none.exe || status=$?
[ "$status" = 3 ] || fail "without a certificate: exit $status, not 3"
[ ! -e none.exe ] || fail "a file was written without a certificate"
printf 'wrong\n' > wrong.txt
status=0
UPDATE_SIGN_PKCS12=signer.p12 UPDATE_SIGN_PASSWORD_FILE=wrong.txt bash "$sign" "$exe" wrong.exe 2>/dev/null || status=$?
[ "$status" = 1 ] || fail "with a wrong password: exit $status, not 1"
[ ! -e wrong.exe ] || fail "a file was written with a wrong password"

# The signed program still runs.
version=$("$wine_run" "$prefix" "$work/p12.exe" --version)
case "$version" in
  "update "*) ;;
  *) fail "the signed program printed '$version'" ;;
esac
echo "signed, verified and ran: $version"
