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
# While the installed program runs, the installer and the uninstaller (both in place with _?= and
# from its copy) must fail and change nothing; installed again once it has ended, the release is
# as before; while an uninstaller waits for a person, the installer must fail and change nothing. The installed-apps entry must give the size the folder takes, the day of the install
# and the publisher. When the build signs its release (QUILLAMORE_SIGNING_PKCS12 and
# QUILLAMORE_SIGNING_PASSWORD, as scripts/windows/test.sh sets them), every program and library of
# both forms, the uninstaller and the installer must carry a valid signature of that certificate,
# and a signed file changed afterwards must fail the check. Installed into a folder inside the
# prefix's ANSI code page, the program is started through its Start-menu entry, in the install
# folder as its working folder (Wine follows a link by its ANSI path, which cannot name the
# profile's folders).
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
install_day=$(date +%Y%m%d)
wine_step "running the installer $(basename "$installer") /S" wine "$installer" /S
[ -f "$installed/quillamore.exe" ] || fail "the installer put no quillamore.exe in $installed"
check_installed() {
  diff <({ files "$unpacked"; echo ./Uninstall.exe; } | LC_ALL=C sort) <(files "$installed") ||
    fail "the installer's files (right) differ from the archive's and its uninstaller (left)"
  [ -f "$shortcut" ] || fail "the installer made no Start-menu entry $shortcut"
  has_uninstall_entry || fail "the installer made no uninstall entry $uninstall_key"
}
check_installed

# entry_value NAME: a value of the uninstall entry, as reg prints it.
entry_value() {
  timeout 30 wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
step "the installed-apps entry"
size_kb=$(($(entry_value EstimatedSize)))
files_kb=$(find "$installed" -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int(bytes / 1024) }')
[ "$size_kb" -gt 0 ] && [ $((size_kb - files_kb)) -le 16 ] && [ $((files_kb - size_kb)) -le 16 ] ||
  fail "the entry's EstimatedSize is $size_kb KB, the installed files take $files_kb KB"
date=$(entry_value InstallDate)
[ "$date" = "$install_day" ] || [ "$date" = "$(date +%Y%m%d)" ] ||
  fail "the entry's InstallDate is '$date', the install was made on $install_day"
publisher=$(sed -n 's/^QUILLAMORE_PUBLISHER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$publisher" ] && [ "$(entry_value Publisher)" = "$publisher" ] ||
  fail "the entry's Publisher is '$(entry_value Publisher)', the build's is '$publisher'"
echo "installed-apps entry: $size_kb KB, installed on $date, published by $publisher"
# The Start-menu entry starts the program in the install folder.
folder=$(python3 scripts/windows/shortcut.py "$shortcut")
[ "$folder" = "$(winepath -w "$installed")" ] ||
  fail "the Start-menu entry's working folder is '$folder', not the install folder"

step "imports"
scripts/windows/check_imports.sh "$installed"

# Signatures: each file given must carry a valid signature of the build's certificate.
if [ -n "${QUILLAMORE_SIGNING_PKCS12:-}" ]; then
  step "signatures"
  openssl pkcs12 -in "$QUILLAMORE_SIGNING_PKCS12" -nokeys -passin env:QUILLAMORE_SIGNING_PASSWORD \
    -out "$work/signer.pem" 2>/dev/null || fail "cannot read the certificate $QUILLAMORE_SIGNING_PKCS12"
  verify() {
    local file
    for file in "$@"; do
      osslsigncode verify -CAfile "$work/signer.pem" -in "$file" >"$logs/verify.log" 2>&1 ||
        { cat "$logs/verify.log" >&2; fail "$file carries no valid signature of the build's certificate"; }
    done
    echo "signatures: $# files verified"
  }
  mapfile -t signed < <(find "$installed" "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \))
  verify "$installer" "${signed[@]}"
  # A byte changed after signing, in the code the signature covers, must fail the check.
  cp "$installed/flutter_windows.dll" "$work/changed.dll"
  byte=$(od -An -tu1 -j4096 -N1 "$work/changed.dll" | tr -d ' ')
  # shellcheck disable=SC2059  # the format is the one byte, flipped, as an octal escape
  printf "\\$(printf '%03o' $((byte ^ 255)))" |
    dd of="$work/changed.dll" bs=1 seek=4096 conv=notrunc 2>/dev/null
  ! cmp -s "$installed/flutter_windows.dll" "$work/changed.dll" || fail "the DLL did not change"
  ! osslsigncode verify -CAfile "$work/signer.pem" -in "$work/changed.dll" >/dev/null 2>&1 ||
    fail "a signed DLL changed after signing still passes osslsigncode verify"
  echo "signatures: a DLL changed after signing fails the check"
else
  echo "signatures: the release is unsigned (QUILLAMORE_SIGNING_PKCS12 was not set)"
fi

# The program of the install folder runs: neither the installer nor the uninstaller may change
# anything, and both must fail.
step "the installer and the uninstaller while the program runs"
state() {
  files "$installed" | (cd "$installed" && xargs -d '\n' sha256sum)
  [ -f "$shortcut" ] && echo "shortcut"
  has_uninstall_entry && echo "uninstall entry"
  true
}
# await_mapping PID PATTERN WHAT: returns once Wine has mapped a file matching PATTERN into the
# process PID, which runs WHAT; fails when the process ends first or after 60 s.
await_mapping() {
  for _ in $(seq 300); do
    grep -q "$2" "/proc/$1/maps" 2>/dev/null && return 0
    kill -0 "$1" 2>/dev/null || fail "$3 ended at once"
    sleep 0.2
  done
  fail "$3 did not start within 60 s"
}
state >"$work/state.before"
wine "$installed/quillamore.exe" </dev/null >/dev/null 2>&1 &
running=$!
# Running once Wine has mapped the engine library into it.
await_mapping "$running" 'flutter_windows\.dll' "the installed program"
# expect_failure WHAT COMMAND...: COMMAND must end within 120 s, with an exit code other than 0,
# and leave the installed program as it was.
expect_failure() {
  local what=$1 status=0
  shift
  timeout 120 "$@" </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" != 124 ] || fail "$what did not end within 120 s"
  [ "$status" != 0 ] || fail "$what reported success"
  state | diff "$work/state.before" - ||
    fail "$what changed the installed program (before: <, after: >)"
  echo "$what: exit code $status, nothing changed"
}
expect_failure "the installer" wine "$installer" /S
# In place: _?= takes the rest of the command line unquoted, so the folder goes by its short name
# (Wine quotes an argument that holds a space).
short_installed=$(winepath -s "$(winepath -w "$installed")" | tr -d '\r')
expect_failure "the uninstaller in place" wine "$installed/Uninstall.exe" /S "_?=$short_installed"
# Started as usual, the uninstaller copies itself to ~nsuN.tmp\Un.exe in the user's temporary
# folder, starts the copy on the installed folder and returns at once; the copy's process exists
# by then.
uninstaller_copies() { find "$home" -path '*/~nsu*.tmp/Un.exe' "$@"; }
uninstaller_copies -delete
wine_step "starting the uninstaller" wine "$installed/Uninstall.exe" /S
[ -n "$(uninstaller_copies)" ] || fail "the uninstaller made no copy of itself under $home"
uninstaller_copy='\\~nsu[0-9A-F]*\.tmp\\Un\.exe'
for _ in $(seq 240); do [ -n "$(prefix_pids "$uninstaller_copy")" ] || break; sleep 0.5; done
[ -z "$(prefix_pids "$uninstaller_copy")" ] || fail "the uninstaller's copy did not end within 120 s"
state | diff "$work/state.before" - ||
  fail "the uninstaller's copy changed the installed program while it ran (before: <, after: >)"
echo "the uninstaller's copy: nothing changed"
kill -KILL "$running"
# The shell would report the kill it was asked for as "Killed".
{ wait "$running"; } 2>/dev/null || true
# Once the program has ended, installing again replaces the release as an upgrade does.
wine_step "running the installer $(basename "$installer") /S again" wine "$installer" /S
check_installed
echo "installed again over the ended program"
# An uninstaller started by a person and waiting on its first page holds Uninstall.exe, which the
# installer replaces: the installer must fail and change nothing.
state >"$work/state.before"
wine "$installed/Uninstall.exe" "_?=$short_installed" </dev/null >/dev/null 2>&1 &
uninstalling=$!
await_mapping "$uninstalling" 'Uninstall\.exe' "the uninstaller waiting for a person"
expect_failure "the installer while the uninstaller waits" wine "$installer" /S
kill -KILL "$uninstalling"
{ wait "$uninstalling"; } 2>/dev/null || true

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

# Wine follows a link by the ANSI path it writes into it, which cannot name the profile's folders:
# the program is started from its Start-menu entry once it is installed into a folder that the
# prefix's code page can name. Its working folder, the install folder, holds a Google services file
# that the scenario's app takes its options from.
step "the program started from its Start-menu entry"
ansi_folder=$WINEPREFIX/drive_c/Quillamore
wine_step "running the installer /S /D=C:\\Quillamore" wine "$installer" /S '/D=C:\Quillamore'
[ -f "$ansi_folder/quillamore.exe" ] || fail "the installer put no quillamore.exe in C:\\Quillamore"
[ "$(python3 scripts/windows/shortcut.py "$shortcut")" = 'C:\Quillamore' ] ||
  fail "the Start-menu entry's working folder is not C:\\Quillamore"
cat >"$ansi_folder/google-services-desktop.json" <<'JSON'
{"project_info": {"project_number": "7", "project_id": "shortcut-project"},
 "client": [{"client_info": {"mobilesdk_app_id": "1:7:android:shortcut",
                             "android_client_info": {"package_name": "com.velthorne.quillamore"}},
             "api_key": [{"current_key": "shortcut-api-key"}]}],
 "configuration_version": "1"}
JSON
mkdir -p "$logs/shortcut"
timeout 600 python3 tools/driver.py --program "$shortcut" \
  --emulator "$root/scripts/windows/start_shortcut.sh" --workdir "$logs/shortcut" \
  --log "$logs/shortcut/quillamore.log" tests/release_scenarios/started_by_shortcut.json \
  >"$logs/shortcut/driver.log" 2>&1 ||
  { cat "$logs/shortcut/driver.log" >&2; fail "the program started from its Start-menu entry failed"; }
echo "shortcut: started_by_shortcut passed"
rm "$ansi_folder/google-services-desktop.json"
wine_step "starting the uninstaller" wine "$ansi_folder/Uninstall.exe" /S
for _ in $(seq 240); do has_uninstall_entry || break; sleep 0.5; done
! has_uninstall_entry || fail "the uninstaller did not end within 120 s"
[ ! -e "$ansi_folder" ] || fail "the uninstaller left $(find "$ansi_folder")"
step "done"
