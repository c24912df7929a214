#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the first free one), with Qt's X11 platform,
# and ends the server afterwards. Exits 77 (CTest: skipped) when no X server can be started.
#   with_xvfb.sh COMMAND [ARGS...]
set -u

skip() { echo "SKIPPED: $*"; exit 77; }

command -v Xvfb >/dev/null || skip "no X server: Xvfb is not installed (Debian package xvfb)"
work=$(mktemp -d) || skip "no temporary folder for Xvfb"
trap 'rm -rf "$work"' EXIT
mkfifo "$work/display"

# Xvfb writes the display number it took once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
display=""
read -r -t 20 display <"$work/display"
if [ -z "$display" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
fi

DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
