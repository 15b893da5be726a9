#!/usr/bin/env bash
# Signs one Windows program in place with the command in $SIGN, which osslsigncode's own
# options complete (the certificate, its password, a time-stamp server); this adds the
# input and output. Usage: SIGN='osslsigncode sign -pkcs12 FILE ...' sign-windows.sh FILE
set -euo pipefail
file=$1
[ -n "${SIGN:-}" ] || { echo "sign-windows: SIGN is empty" >&2; exit 2; }
rm -f "$file.signed"
# SIGN is a command line of the caller's: split into words as make would.
# shellcheck disable=SC2086
$SIGN -in "$file" -out "$file.signed"
mv -f "$file.signed" "$file"
