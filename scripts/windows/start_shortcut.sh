#!/usr/bin/env bash
# Runs a Windows program under Wine as scripts/windows/wine_run.sh does, or, given a shortcut
# (.lnk), the program it names as the shell starts it: through start.exe, which follows the link
# (its target and its working folder). The release checks give it to the driver as the emulator for
# the program started from its Start-menu entry.
#
# Wine's start.exe does not wait for a program started through a link, so this waits for the
# program itself: the new process of the prefix (WINEPREFIX) running the executable named
# PROGRAM_NAME (default quillamore.exe), for at most 900 s. Its exit code cannot be had from here:
# this ends with 0 once it has ended, 1 when it never started.
set -euo pipefail
here=$(dirname "$0")
case "$1" in
  *.lnk) ;;
  *) exec "$here/wine_run.sh" "$@" ;;
esac
name=${PROGRAM_NAME:-quillamore.exe}
# shellcheck source=scripts/windows/wine_prefix.sh
source "$here/wine_prefix.sh"

# The processes of this prefix whose command line names the program.
programs() { prefix_pids "\\\\$name"; }
before=$(programs)
"$here/wine_run.sh" start /unix "$@"
started=
for _ in $(seq 300); do
  started=$(programs | grep -vxF -e "$before" -e '' | head -1 || true)
  [ -n "$started" ] && break
  sleep 0.2
done
[ -n "$started" ] || { echo "start_shortcut: $name did not start within 60 s" >&2; exit 1; }
for _ in $(seq 4500); do
  kill -0 "$started" 2>/dev/null || exit 0
  sleep 0.2
done
echo "start_shortcut: $name did not end within 900 s" >&2
exit 1
