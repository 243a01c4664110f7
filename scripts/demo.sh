#!/usr/bin/env bash
# Builds the program and runs the demo scenario through the Dart-side driver.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh
scripts/build.sh normal
mkdir -p out
python3 tools/driver.py --program build/normal/bin/quillamore --workdir out tools/scenarios/demo.json
