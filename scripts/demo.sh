#!/usr/bin/env bash
# The main job: builds the program and what it loads, then plays the demo scenario through the
# Dart-side driver against the local Auth emulator and Remote Config service, on a simulated
# desktop with two monitors. Its pictures and logs land in out/.
#   scripts/demo.sh [SCENARIO]     (default: tools/scenarios/demo.json)
set -euo pipefail
scenario=$(realpath "${1:-$(dirname "$0")/../tools/scenarios/demo.json}")
cd "$(dirname "$0")/.."

scripts/install_deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal --target quillamore quillamore_rc_service
mkdir -p out
exec python3 tools/driver.py --program build/normal/bin/quillamore --workdir out \
  --log out/quillamore.log "$scenario"
