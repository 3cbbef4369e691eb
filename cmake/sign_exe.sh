#!/bin/bash
# Signs update.exe with a code-signing certificate (Authenticode):
#   sign_exe.sh IN OUT
# The certificate and key come from the environment, never the command line
# of a process that others can list:
#   UPDATE_SIGN_PKCS12         a PKCS#12 file with the certificate and key, or
#   UPDATE_SIGN_CERT           the certificate (PEM, with its chain) and
#   UPDATE_SIGN_KEY            its private key (PEM)
#   UPDATE_SIGN_PASSWORD_FILE  a file holding the password of the PKCS#12
#                              file or the key (optional)
#   UPDATE_SIGN_TIMESTAMP      a timestamp server's address (optional)
# Exits 3 without writing OUT when no certificate is given.
set -euo pipefail
in=$1
out=$2

args=(sign -h sha256 -n "update")
if [ -n "${UPDATE_SIGN_PKCS12:-}" ]; then
  args+=(-pkcs12 "$UPDATE_SIGN_PKCS12")
elif [ -n "${UPDATE_SIGN_CERT:-}" ] && [ -n "${UPDATE_SIGN_KEY:-}" ]; then
  args+=(-certs "$UPDATE_SIGN_CERT" -key "$UPDATE_SIGN_KEY")
elif [ -n "${UPDATE_SIGN_CERT:-}${UPDATE_SIGN_KEY:-}" ]; then
  echo "sign_exe.sh: UPDATE_SIGN_CERT and UPDATE_SIGN_KEY go together" >&2
  exit 2
else
  exit 3
fi
if [ -n "${UPDATE_SIGN_PASSWORD_FILE:-}" ]; then
  args+=(-readpass "$UPDATE_SIGN_PASSWORD_FILE")
fi
if [ -n "${UPDATE_SIGN_TIMESTAMP:-}" ]; then
  args+=(-ts "$UPDATE_SIGN_TIMESTAMP")
fi
# osslsigncode refuses to overwrite; a half-written file never stays.
rm -f "$out"
if ! osslsigncode "${args[@]}" -in "$in" -out "$out" >/dev/null; then
  rm -f "$out"
  echo "sign_exe.sh: signing $in failed" >&2
  exit 1
fi
