#!/usr/bin/env bash
# The main job: builds the program and what it loads, then plays the demo scenario through the
# Dart-side driver against the local Auth emulator and Remote Config service, on a simulated
# desktop with two monitors. Its pictures and logs land in out/.
#   scripts/demo.sh [SCENARIO]     (default: tools/scenarios/demo.json)
set -euo pipefail
cd "$(dirname "$0")/.."

scenario=${1:-tools/scenarios/demo.json}
scripts/install_deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal --target quillamore quillamore_rc_service
mkdir -p out
# One line per step; cut to the terminal's width when there is one.
width=0
if [ -t 1 ]; then width=$(tput cols 2>/dev/null || echo 0); fi
exec python3 tools/driver.py --program build/normal/bin/quillamore --workdir out \
  --log out/quillamore.log --width "$width" "$scenario"
