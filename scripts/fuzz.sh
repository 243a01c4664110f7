#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (build/fuzz: clang, AddressSanitizer and UBSan) and runs
# each for a while on a copy of its seed corpus (fuzz/corpus/<target>/).
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Default: 60 seconds each, every target (fuzz/*_fuzzer.cpp). An input that crashes a target,
# leaks, hangs past the per-input time-out, uses more than 2 GB or draws a sanitizer report is kept
# as fuzz/findings/<target>/crash-…, leak-…, timeout-… or oom-…; the failed run's log
# (run-<time>.log) and, for a crash or leak, the output of the input run again alone
# (<input>.txt) are kept beside it. The report is printed, and the script exits 1 after running the
# rest. One line per target gives its executions. Ctrl-C stops the whole script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
  exit 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
# An input counts as a hang past ten seconds, or past the whole run when that is shorter.
timeout=$((seconds < 10 ? seconds : 10))

# clang with its fuzzer runtime (libFuzzer ships in Debian's libclang-rt-14-dev).
scripts/install_deps.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLAMORE_FUZZ=ON >/dev/null
# The program too, so that the host's code is compiled by clang as well as by gcc: compilers differ
# in what the embedding's class templates let through (an implicit conversion to EncodableValue,
# say), and the Flutter build's own compiler may be either kind.
cmake --build build/fuzz --target "${targets[@]}" quillamore

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A target that needs files keeps them under TMPDIR: what a crash or Ctrl-C leaves there goes with
# $work.
export TMPDIR=$work
# ASan keeps every distinct allocation stack for the rest of the run, and the recursive decoders
# make new ones at every depth: with its default of thirty frames, a run of millions of executions
# grows by a hundred MB or more per million and ends at the RSS limit. The runs therefore record
# two frames per allocation, the fewest with which LeakSanitizer still reports leaks (with none or
# one it reports nothing). The input of a crash or leak is run once more on its own with thirty
# frames, for its report.
fuzz_asan_options=detect_leaks=1:abort_on_error=0
export ASAN_OPTIONS=$fuzz_asan_options:malloc_context_size=2
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A sanitizer's, libFuzzer's or UBSan's report, from its first line to its summary.
report_of() { sed -n '/ERROR: \|runtime error: /,/^SUMMARY: /p' "$1"; }

# libFuzzer ends with 72 on Ctrl-C, in a run and in a finding's re-run alike; the script stops.
stop_if_interrupted() {
  if [ "$1" -eq 72 ]; then
    echo "$2: interrupted" >&2
    exit 130
  fi
}

failed=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "fuzz/findings/$target"
  if [ -d "fuzz/corpus/$target" ]; then cp -R "fuzz/corpus/$target/." "$work/$target/"; fi
  log="$work/$target.log"
  # The program's own output (log lines for every bad input) is closed; libFuzzer and the
  # sanitizers keep a copy of standard error for their reports.
  status=0
  "build/fuzz/bin/$target" "$work/$target" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="fuzz/findings/$target/" >"$log" 2>&1 || status=$?
  stop_if_interrupted "$status" "$target"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$target: ${executions:-0} executions, no findings"
    continue
  fi
  kept_log="fuzz/findings/$target/run-$(date +%Y%m%d-%H%M%S).log"
  cp "$log" "$kept_log"
  echo "$target: FAILED (exit $status) after ${executions:-?} executions; its log is $kept_log"
  { grep -v '^#[0-9]' "$log" || true; } | tail -n 60
  for finding in $(sed -n 's/.*Test unit written to //p' "$log"); do
    case "$(basename "$finding")" in
      crash-* | leak-*)
        rerun=0
        ASAN_OPTIONS=$fuzz_asan_options "build/fuzz/bin/$target" "$finding" -timeout="$timeout" \
          -close_fd_mask=3 >"$finding.txt" 2>&1 || rerun=$?
        stop_if_interrupted "$rerun" "$target"
        report=$(report_of "$finding.txt")
        if [ -n "$report" ]; then
          echo "--- $finding run again, with thirty frames (the whole output is in $finding.txt) ---"
          printf '%s\n' "$report"
        else
          # An input that fails only after the ones before it does not fail alone; neither does a
          # leak that LeakSanitizer finds only as the run ends, for which libFuzzer writes the
          # empty input.
          echo "--- $finding does not fail when run alone: the run's log is all there is ---"
        fi
        ;;
    esac
  done
  failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}" >&2
  exit 1
fi
