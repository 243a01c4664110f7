#!/usr/bin/env bash
# Installs the Auth emulator that the integration tests and the sign-in benchmark run against: the
# npm package firebase-tools at the version pinned by tools/auth_emulator/package-lock.json. It goes
# into a cache folder outside the repository, one folder per lockfile hash, so a changed pin
# installs afresh and an unchanged one costs nothing. Idempotent; safe to run concurrently.
#   QUILLAMORE_AUTH_EMULATOR_CACHE  where installs live (default /var/cache/quillamore-auth-emulator)
# Needs Node.js 20 or later with npm; installs Debian's nodejs and npm only when they are absent
# and the archive's version is recent enough, and otherwise says what is missing and fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pin=$root/tools/auth_emulator
cache=${QUILLAMORE_AUTH_EMULATOR_CACHE:-/var/cache/quillamore-auth-emulator}
minimum_node_major=20

log() { echo "auth emulator: $*" >&2; }

node_major() { node --version 2>/dev/null | sed -n 's/^v\([0-9][0-9]*\)\..*/\1/p'; }

# The candidate version of a Debian package, empty when the archive has none.
candidate_major() {
  apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: \([0-9]*:\)\{0,1\}\([0-9][0-9]*\).*/\2/p'
}

ensure_node() {
  if ! command -v node >/dev/null && ! command -v npm >/dev/null; then
    local offered
    offered=$(candidate_major nodejs)
    if [ -z "$offered" ]; then
      "$root/scripts/apt_get.sh" update >/dev/null
      offered=$(candidate_major nodejs)
    fi
    if [ -n "$offered" ] && [ "$offered" -ge "$minimum_node_major" ]; then
      log "installing Debian's nodejs and npm"
      DEBIAN_FRONTEND=noninteractive "$root/scripts/apt_get.sh" install -y --no-install-recommends nodejs npm
    else
      log "Node.js is not installed, and Debian's archive offers version ${offered:-none}."
    fi
  fi
  local major
  major=$(node_major)
  if [ -z "$major" ]; then
    log "missing: Node.js $minimum_node_major or later (no 'node' command found)."
    log "Install Node.js $minimum_node_major+ with npm, then run this again."
    exit 1
  fi
  if [ "$major" -lt "$minimum_node_major" ]; then
    log "missing: Node.js $minimum_node_major or later (found $(node --version))."
    log "Install Node.js $minimum_node_major+ with npm, then run this again."
    exit 1
  fi
  if ! command -v npm >/dev/null; then
    log "missing: npm (Node.js $(node --version) is installed without it)."
    log "Install the npm that belongs to this Node.js, then run this again."
    exit 1
  fi
}

key=$(sha256sum "$pin/package-lock.json" | cut -c1-16)
target=$cache/$key
if [ -x "$target/node_modules/.bin/firebase" ]; then
  exit 0
fi

ensure_node
mkdir -p "$cache"
exec 9>"$cache/.lock"
# Another run's install (a few minutes at most) is waited for, but not forever.
if ! flock -w 1800 9; then
  log "another install has held $cache/.lock for 30 minutes; is it stuck?"
  exit 1
fi
# Another run may have finished the same install while this one waited for the lock.
if [ -x "$target/node_modules/.bin/firebase" ]; then
  exit 0
fi

log "installing firebase-tools into $target"
work=$(mktemp -d "$cache/.install.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cp "$pin/package.json" "$pin/package-lock.json" "$work/"
# The emulator needs none of the packages' install scripts (they fetch or build native parts of
# other emulators) nor the optional packages.
(cd "$work" && npm ci --ignore-scripts --omit=optional --no-audit --no-fund --loglevel=error)
rm -rf "$target"
mv "$work" "$target"
trap - EXIT
log "installed firebase-tools $(node -p "require('$target/node_modules/firebase-tools/package.json').version")"
