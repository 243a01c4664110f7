#!/usr/bin/env bash
# Builds and runs the whole test suite: first checks that every C++ file keeps the tree's format
# (scripts/check_format.sh), then a normal build, then again under AddressSanitizer with
# UndefinedBehaviorSanitizer, then under ThreadSanitizer, then every fuzz target for a few seconds
# (scripts/fuzz.sh), then the Windows lane (the mingw-w64 cross build, tested under Wine).
# Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh

echo "=== format ==="
scripts/check_format.sh

# A use of a stack object after its function returned (a temporary channel whose handler outlives
# it, say) is caught only with detect_stack_use_after_return.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp}

# As many test programs at once as the machine has cores, two at least and eight at most: every
# test does bounded work whatever runs beside it, and eight sanitizer runs fit in a few GB.
cores=$(nproc)
jobs=$((cores < 2 ? 2 : cores > 8 ? 8 : cores))

for flavour in normal asan tsan; do
  echo "=== $flavour build ==="
  scripts/build.sh "$flavour"
  echo "=== $flavour tests ==="
  ctest --test-dir "build/$flavour" --output-on-failure -j "$jobs"
done

echo "=== fuzz targets ==="
scripts/fuzz.sh 5

echo "=== windows lane ==="
scripts/windows/test.sh
