#!/usr/bin/env bash
# Builds the normal flavour and runs every benchmark under bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh normal
for bench in build/normal/bin/*_bench; do
  echo "=== $(basename "$bench") ==="
  "$bench"
done
