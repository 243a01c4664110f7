# shellcheck shell=bash
# Sourced by the Windows lane's scripts: makes a Wine prefix ready for its test programs.
#
# make_prefix: creates the prefix WINEPREFIX names (which must not exist yet) on the X display
# DISPLAY names, and leaves it booted under a persistent wineserver with the desktop keeper
# (desktop_keeper.cpp, built into the prefix) holding its desktop; `wineserver -k` with the same
# WINEPREFIX ends it all.
#
# The X11 driver reads its settings when it starts, so the new prefix is set up, its server stopped,
# and then booted again under a persistent wineserver: each program then starts in well under a
# second, and booting before the tests keeps Wine's background processes away from the test
# programs' output pipes. The desktop keeper then holds the desktop for the whole run, so that no
# test program starts Wine's desktop process again with its own output pipe (see
# desktop_keeper.cpp). Each step has a deadline far beyond its usual few seconds (a fresh prefix
# takes about 14 s on two cores), so that one waiting for what never comes fails the lane, named,
# instead of holding it.

# wine_step WHAT COMMAND...: runs COMMAND quietly; fails the lane, naming WHAT, when it fails or
# has not ended within 300 s.
wine_step() {
  local what=$1
  shift
  timeout 300 "$@" </dev/null >/dev/null 2>&1 ||
    { echo "Wine: $what failed or did not end within 300 s" >&2; exit 1; }
}

# prefix_pids PATTERN: the processes of this prefix (WINEPREFIX) whose command line matches the
# extended regular expression PATTERN, one per line.
prefix_pids() {
  local pid
  for pid in $(pgrep -f "$1" || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
      echo "$pid"
  done
  true
}

make_prefix() {
  local keeper=$WINEPREFIX/drive_c/desktop_keeper.exe
  wine_step "creating the prefix $WINEPREFIX" wine wineboot -i
  wine_step "switching XRandR off" wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /d N /f
  # Xvfb has no window manager: unmanaged windows spare each visible window a two-second wait for
  # one.
  wine_step "switching window management off" \
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
  # A program that crashes starts Wine's debugger (winedbg --auto, also when no debugger is
  # registered; "starting debugger..." is Wine's line). Without its crash dialog, which would wait
  # on the X display for a click until the test's time-out, it writes the backtrace to the
  # program's output and ends the program. (A crash in a damaged heap still waits for the time-out:
  # Wine's handler faults again allocating from that heap before it starts the debugger.)
  wine_step "switching the crash dialog off" \
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  wineserver -k
  wine_step "stopping the set-up's wineserver" wineserver -w
  wineserver -p
  wine_step "booting the prefix again" wine wineboot
  x86_64-w64-mingw32-g++-posix -O2 -static -o "$keeper" "$(dirname "${BASH_SOURCE[0]}")/desktop_keeper.cpp"
  wine "$keeper" </dev/null >/dev/null 2>&1 &
}
