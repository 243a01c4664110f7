#!/usr/bin/env bash
# Runs apt-get with the arguments given. When another apt or dpkg holds the package lock (a fresh
# machine updates itself at boot; two runs start together), apt-get fails at once with "Could not
# get lock"; this waits for the lock instead, saying so, and tries again, for at most
# QUILLAMORE_APT_LOCK_WAIT seconds (default 900), then fails naming the lock. Other failures fail at
# once.
#   scripts/apt_get.sh ARGUMENTS...
set -euo pipefail
limit=${QUILLAMORE_APT_LOCK_WAIT:-900}
pause=5
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

started=$SECONDS
while :; do
  # Standard output as it is; standard error shown and kept, to tell a held lock from a failure,
  # in apt's own English whatever the locale.
  status=0
  { LC_ALL=C apt-get "$@" 2>&1 1>&3 | tee "$errors" >&2; } 3>&1 || status=$?
  [ "$status" = 0 ] && exit 0
  lock=$(grep -m1 -E 'Could not get lock|Unable to lock' "$errors" || true)
  [ -n "$lock" ] || exit "$status"
  waited=$((SECONDS - started))
  if [ "$waited" -ge "$limit" ]; then
    echo "apt-get: the package lock was still held after ${waited} s (QUILLAMORE_APT_LOCK_WAIT=$limit): $lock" >&2
    exit "$status"
  fi
  echo "apt-get: another package manager holds the lock; waiting for it (${waited} s so far, at most ${limit} s)" >&2
  sleep "$pause"
done
