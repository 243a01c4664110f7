#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (osslsigncode, SHA-256), for the release.
#   packaging/sign.sh PKCS12_FILE TIMESTAMP_URL FILE...
# The certificate and its key come from the PKCS#12 file, its password from the environment
# variable QUILLAMORE_SIGNING_PASSWORD, which reaches osslsigncode through a pipe: it is never on a
# command line, in a file or in the output. An empty TIMESTAMP_URL signs without a timestamp.
set -euo pipefail
certificate=$1
timestamp=$2
shift 2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
[ -n "${QUILLAMORE_SIGNING_PASSWORD+set}" ] ||
  { echo "sign: QUILLAMORE_SIGNING_PASSWORD is not set (the password of $certificate)" >&2; exit 1; }
options=(-pkcs12 "$certificate" -h sha256 -n Quillamore)
[ -z "$timestamp" ] || options+=(-ts "$timestamp")
for file in "$@"; do
  rm -f "$file.signed"
  if ! osslsigncode sign "${options[@]}" -readpass <(printf '%s' "$QUILLAMORE_SIGNING_PASSWORD") \
    -in "$file" -out "$file.signed" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$file.signed"
    echo "sign: signing $file failed" >&2
    exit 1
  fi
  mv "$file.signed" "$file"
  echo "sign: signed $file"
done
