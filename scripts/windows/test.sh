#!/usr/bin/env bash
# The Windows lane: cross-builds the whole tree for 64-bit Windows with mingw-w64 and runs its test
# suites under Wine on an Xvfb display with two monitors, through ctest; then packs the release and
# checks the installer and the archive under Wine (scripts/windows/release_test.sh). Installs and
# cross-builds what it needs first (scripts/windows/prepare.sh). The build folder is
# build/windows; the black-box run's screenshot of the X display is left in out/windows_slide.png.
set -euo pipefail
# Wine maps Windows names to file names in the locale's encoding: without a UTF-8 locale (a fresh
# root shell has none) a folder named outside ASCII cannot be made.
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/../.."
root=$(pwd)

prefixes=$(scripts/windows/prepare.sh)
# The Auth client's integration tests run against the Auth emulator on this host's loopback.
scripts/install_auth_emulator.sh
deps=${prefixes//$'\n'/;}

# One throw-away Wine prefix and X display per run; both go when the script ends. The prefix is
# named before the clean-up can stop a wineserver: never another run's.
work=$(mktemp -d /tmp/quillamore-wine.XXXXXX)
export WINEPREFIX=$work/prefix
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two monitors through Xinerama: Wine reports screen 0 as the primary and screen 1 as a second
# monitor. (Xvfb puts every screen at the origin, so the two overlap.)
Xvfb -displayfd 3 +xinerama -screen 0 1920x1080x24 -screen 1 1280x1024x24 -nolisten tcp \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The release is signed with a throw-away self-signed certificate, made for the run, which the
# release checks verify every signature against.
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Quillamore lane ($(date +%F))" \
  -keyout "$work/signing.key" -out "$work/signing.pem" 2>/dev/null
export QUILLAMORE_SIGNING_PASSWORD=$(openssl rand -hex 16)
openssl pkcs12 -export -inkey "$work/signing.key" -in "$work/signing.pem" \
  -out "$work/signing.p12" -passout env:QUILLAMORE_SIGNING_PASSWORD
export QUILLAMORE_SIGNING_PKCS12=$work/signing.p12

echo "=== Wine prefix ==="
# shellcheck source=scripts/windows/wine_prefix.sh
source scripts/windows/wine_prefix.sh
make_prefix

# Configured afresh each time: a dependency rebuilt under a new cache folder must not be looked
# for where an earlier configuration found it.
echo "=== windows build ==="
# What the release takes from where ("Release: ..." lines) is shown; the rest of the output is not.
cmake --fresh -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQUILLAMORE_WINDOWS_DEPS="$deps" | { grep '^-- Release: ' || true; }
cmake --build build/windows

echo "=== windows tests ==="
rm -f build/windows/tests/windows_slide.png
ctest --test-dir build/windows --output-on-failure -j 2
mkdir -p out
cp build/windows/tests/windows_slide.png out/windows_slide.png
echo "Screenshot of the slide on the second monitor: out/windows_slide.png"

# The host as a Flutter build makes it: compiled against a Flutter build's ephemeral folder (here
# the stand-ins laid out as one: their C headers, the client wrapper's sources, the engine DLL and
# its import library) instead of embedding/, then the black-box scenarios against the program
# built that way, the check that it imports nothing beyond the engine's interface, and its
# release layout.
echo "=== windows build from a Flutter build's files ==="
cmake --build build/windows --target flutter_ephemeral_layout >/dev/null
cmake --fresh -S . -B build/windows-flutter -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DQUILLAMORE_WINDOWS_DEPS="$deps" \
  -DQUILLAMORE_FLUTTER_EPHEMERAL_DIR="$root/build/windows/flutter_ephemeral" |
  { grep -E '^-- (Release|Flutter embedding): ' || true; }
cmake --build build/windows-flutter --target quillamore quillamore_rc_service
ctest --test-dir build/windows-flutter --output-on-failure -j 2 \
  -R '^(blackbox_.*|engine_interface|release_layout)$'

# The tests' prefix is done with; the shipped forms get a fresh one of their own.
wineserver -k
wine_step "stopping the tests' wineserver" wineserver -w
rm -rf "$WINEPREFIX"
echo "=== windows release ==="
scripts/windows/release_test.sh build/windows
echo "Screenshot of the installed program's slide: out/windows_release_slide.png"
