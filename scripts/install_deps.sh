#!/usr/bin/env bash
# Installs the Debian packages the Linux build, its tests and the demo need, or the packages named
# as arguments. Idempotent: when every package is present it changes nothing and asks no archive.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3
  libcurl4-openssl-dev libflatbuffers-dev flatbuffers-compiler
  libicu-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libpng-dev fonts-dejavu-core openssl
)
if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
