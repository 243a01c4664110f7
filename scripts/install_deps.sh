#!/usr/bin/env bash
# Installs the Debian packages the Linux build, its tests and the demo need, and the Auth emulator
# the integration tests run against (scripts/install_auth_emulator.sh); or, given arguments, only
# the Debian packages named. Idempotent: when everything is present it changes nothing and asks no
# archive. Waits, bounded, while another apt holds the package lock (scripts/apt_get.sh).
set -euo pipefail
apt_get=$(dirname "$0")/apt_get.sh

packages=(
  cmake ninja-build g++ python3
  libcurl4-openssl-dev libflatbuffers-dev flatbuffers-compiler
  libicu-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libpng-dev fonts-dejavu-core openssl
  clang-format-14
)
named_only=0
if [ $# -gt 0 ]; then packages=("$@"); named_only=1; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "$apt_get" update
  DEBIAN_FRONTEND=noninteractive "$apt_get" install -y --no-install-recommends "${missing[@]}"
fi

if [ "$named_only" = 0 ]; then
  "$(dirname "$0")/install_auth_emulator.sh"
fi
