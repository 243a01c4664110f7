#!/usr/bin/env bash
# Checks the shipped forms of the Windows build under Wine: the installer and the ZIP archive that
# CPack makes of the release folder (packaging/CMakeLists.txt).
#
#   scripts/windows/release_test.sh BUILD
#
# scripts/windows/test.sh runs it after the cross build's tests, on the lane's X display with two
# monitors (DISPLAY). In a Wine prefix of its own, made for a Windows user whose name holds a space
# and letters outside ASCII, the installer runs silently and installs into that user's programs
# folder. The installed program plays the lane's black-box scenarios (tests/windows_scenarios)
# and passes the fault injection (tools/fault_injection.py), then leaves the user's data behind
# (tests/release_scenarios/keep_user_data.json). The uninstaller must remove every file it
# installed, its Start-menu entry and its uninstall entry, and leave the user's data as it was.
# The archive, unpacked into a folder whose name holds a space and letters outside ASCII, plays the
# scenarios as well and finds the user's data (kept_user_data.json). The executable and the DLLs
# of both forms import only allowed DLLs (check_imports.sh).
#
# Logs stay in BUILD/release_checks; the installed program's slide on the second monitor is left
# in out/windows_release_slide.png.
set -euo pipefail
# Wine reads the Windows user's name (below) in the locale's encoding: without a UTF-8 locale (a
# fresh root shell has none) it makes no profile for a name outside ASCII.
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "$1")
logs=$build/release_checks
wine_run=$root/scripts/windows/wine_run.sh

fail() {
  echo "release: $*" >&2
  exit 1
}
step() { echo "--- $* (at ${SECONDS} s)"; }

work=$(mktemp -d /tmp/quillamore-release.XXXXXX)
# The prefix is named before the clean-up can stop a wineserver: never the caller's.
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
cleanup() {
  [ -z "${packing:-}" ] || kill "$packing" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  if [ -n "${emulator_state:-}" ]; then
    python3 tools/auth_emulator/launcher.py stop "$emulator_state" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$logs"
mkdir -p "$logs" out

# The packages, the Auth emulator that serves every program run here, and the Wine prefix are made
# at the same time. The emulator starts before the Windows user is set, which only Wine is to see.
step "packages, the Auth emulator and a fresh Wine prefix for a user outside ASCII"
rm -rf "$build/packages"
timeout 600 cpack --config "$build/CPackConfig.cmake" -B "$build/packages" >"$logs/cpack.log" 2>&1 &
packing=$!
emulator_state=$work/auth_emulator/state
timeout 600 python3 tools/auth_emulator/launcher.py start "$emulator_state" --owner $$ \
  >"$logs/auth_emulator.log" 2>&1 &
emulator_start=$!
export QUILLAMORE_AUTH_EMULATOR_STATE=$emulator_state
# The release has no Remote Config service: the scenarios use the build's.
export QUILLAMORE_RC_SERVICE=$build/bin/quillamore_rc_service.exe

# Wine 8 names the Windows user after USER (later versions after WINEUSERNAME) when the prefix is
# made, and its profile folder C:\users\NAME after that name.
user="Юлия Ωμέγα 李"
export USER=$user WINEUSERNAME=$user
# No desktop entries on this machine for the Start-menu entry the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=scripts/windows/wine_prefix.sh
source scripts/windows/wine_prefix.sh
make_prefix
home=$WINEPREFIX/drive_c/users/$user
[ -d "$home" ] || fail "the prefix has no profile folder for the user $user"
installed=$home/AppData/Local/Programs/Quillamore
shortcut="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quillamore.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quillamore'
has_uninstall_entry() {
  timeout 30 wine reg query "$uninstall_key" /v QuietUninstallString >/dev/null 2>&1
}

wait "$packing" || { cat "$logs/cpack.log" >&2; fail "cpack failed or did not end within 600 s"; }
packing=
installers=("$build"/packages/*.exe)
archives=("$build"/packages/*.zip)
if [ ${#installers[@]} != 1 ] || [ ! -f "${installers[0]}" ] || [ ${#archives[@]} != 1 ] ||
  [ ! -f "${archives[0]}" ]; then
  fail "cpack made no installer and archive, one each, in $build/packages"
fi
installer=${installers[0]}
archive=${archives[0]}
echo "$(basename "$installer"): $(du -h "$installer" | cut -f1)," \
  "$(basename "$archive"): $(du -h "$archive" | cut -f1)"

# The archive's folder, as unpacked: the release's files and nothing else.
unpacked_parent="$home/Зип ünpacked 解压"
mkdir -p "$unpacked_parent"
(cd "$unpacked_parent" && cmake -E tar xf "$archive")
unpacked=$unpacked_parent/$(basename "$archive" .zip)
[ -f "$unpacked/quillamore.exe" ] || fail "the archive holds no $(basename "$archive" .zip)/quillamore.exe"
files() { (cd "$1" && find . -type f | LC_ALL=C sort); }
diff <(sed 's|^|./|' "$build/packaging/release_files.txt" | LC_ALL=C sort) <(files "$unpacked") ||
  fail "the archive's files (right) differ from the release's (left, $build/packaging/release_files.txt)"
# Per user: the installer's manifest asks for the rights of whoever starts it (Wine never asks).
grep -aq 'requestedExecutionLevel level="asInvoker"' "$installer" ||
  fail "the installer asks for more than the rights of the user who starts it"

step "the installer, silent"
wine_step "running the installer $(basename "$installer") /S" wine "$installer" /S
[ -f "$installed/quillamore.exe" ] || fail "the installer put no quillamore.exe in $installed"
diff <({ files "$unpacked"; echo ./Uninstall.exe; } | LC_ALL=C sort) <(files "$installed") ||
  fail "the installer's files (right) differ from the archive's and its uninstaller (left)"
[ -f "$shortcut" ] || fail "the installer made no Start-menu entry $shortcut"
has_uninstall_entry || fail "the installer made no uninstall entry $uninstall_key"

step "imports"
scripts/windows/check_imports.sh "$installed"

# play LABEL FOLDER SCENARIO...: the program in FOLDER plays each scenario through the driver.
play() {
  local label=$1 folder=$2 scenario name
  shift 2
  for scenario in "$@"; do
    name=$(basename "$scenario" .json)
    mkdir -p "$logs/$label/$name"
    timeout 600 python3 tools/driver.py --program "$folder/quillamore.exe" --emulator "$wine_run" \
      --workdir "$logs/$label/$name" --log "$logs/$label/$name/quillamore.log" "$scenario" \
      >"$logs/$label/$name/driver.log" 2>&1 ||
      { cat "$logs/$label/$name/driver.log" >&2; fail "the $label program failed $scenario"; }
    echo "$label: $name passed"
  done
}

wait "$emulator_start" ||
  { cat "$logs/auth_emulator.log" >&2; fail "the Auth emulator did not start within 600 s"; }

step "the installed program: scenarios"
play installed "$installed" tests/windows_scenarios/*.json
cp "$logs/installed/slide_on_second_monitor/windows_slide.png" out/windows_release_slide.png

step "the installed program: fault injection"
timeout 900 python3 tools/fault_injection.py --program "$installed/quillamore.exe" \
  --emulator "$wine_run" --workdir "$logs/installed/fault_injection" ||
  fail "the installed program failed the fault injection (logs in $logs/installed/fault_injection)"

step "the uninstaller, silent"
play installed "$installed" tests/release_scenarios/keep_user_data.json
# The user's data: every file in the local application data folder but the programs and the
# temporary files. (The stored user is in the Credential Manager, which the unpacked program reads.)
user_data() {
  (cd "$home/AppData/Local" && find . \( -path ./Programs -o -path ./Temp \) -prune -o -type f \
    -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}
user_data >"$work/user_data.before"
for kept in ' ./kept/remote_config_data$' ' ./firebase-heartbeat/heartbeats-[^/]*kept$'; do
  grep -q "$kept" "$work/user_data.before" ||
    fail "before the uninstall the user's data has no file matching '$kept'"
done
# The uninstaller runs on from a copy of itself in the temporary folder; its last step removes the
# uninstall entry.
wine_step "starting the uninstaller" wine "$installed/Uninstall.exe" /S
for _ in $(seq 240); do has_uninstall_entry || break; sleep 0.5; done
! has_uninstall_entry || fail "the uninstaller did not end within 120 s"
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | sed "s|^$installed|.|")"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry $shortcut"
user_data >"$work/user_data.after"
diff "$work/user_data.before" "$work/user_data.after" ||
  fail "the uninstaller changed the user's data (before: <, after: >)"
echo "the uninstaller removed the release and kept $(wc -l <"$work/user_data.after") files of the user's data"

step "the unpacked archive"
scripts/windows/check_imports.sh "$unpacked"
play unpacked "$unpacked" tests/windows_scenarios/*.json tests/release_scenarios/kept_user_data.json
step "done"
