#!/usr/bin/env bash
# Builds the normal flavour (RelWithDebInfo), runs every benchmark under bench/ and the host with
# two apps, and prints one table: each figure beside its anchor from the same run, and their
# ratio (see tools/bench_table.py for how a benchmark names its anchor). Each program's own
# output goes to the run folder, printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh >/dev/null
scripts/build.sh normal >/dev/null
run=$(mktemp -d /tmp/quillamore-bench.XXXXXX)

for bench in build/normal/bin/*_bench; do
  name=$(basename "$bench")
  echo "running $name" >&2
  "$bench" --benchmark_out="$run/$name.json" --benchmark_out_format=json >"$run/$name.txt" 2>&1
done

# Resident memory of the running host: once ready with no app, once with two apps that each have
# a Remote Config client (the driver waits on the files this script writes after each sample).
echo "running the host with two apps" >&2
mkdir -p "$run/host"
python3 tools/driver.py --program build/normal/bin/quillamore --workdir "$run/host" \
  tools/scenarios/two_apps_memory.json >"$run/host.txt" 2>&1 &
driver=$!
rss_of_host() {
  local host
  host=$(pgrep -P "$driver" -x quillamore | head -n 1)
  awk '/^VmRSS:/ { print $2 }' "/proc/$host/status"
}
wait_for() { while [ ! -e "$run/host/$1" ]; do kill -0 "$driver" 2>/dev/null || return 1; sleep 0.1; done; }
wait_for host_ready
bare=$(rss_of_host)
touch "$run/host/host_measured"
wait_for apps_ready
two=$(rss_of_host)
touch "$run/host/apps_measured"
wait "$driver"
cat >"$run/host_memory.json" <<JSON
{"benchmarks": [
  {"name": "host, no app", "rss_kib": $bare},
  {"name": "host, two apps", "rss_kib": $two,
   "label": "row:resident memory, host with two apps|anchor:host, no app|value:rss_kib"}
]}
JSON

python3 tools/bench_table.py "$run"/*.json
echo "Raw output of each program: $run" >&2
