#!/usr/bin/env bash
# Configures and builds one flavour of the Linux build.
#   scripts/build.sh normal|asan|tsan
# The build folder is build/<flavour>.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
case "$flavour" in
  normal) flags=() ;;
  asan) flags=(-DQUILLAMORE_ASAN=ON) ;;
  tsan) flags=(-DQUILLAMORE_TSAN=ON) ;;
  *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S . -B "build/$flavour" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "build/$flavour"
