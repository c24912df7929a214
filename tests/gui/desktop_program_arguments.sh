#!/usr/bin/env bash
# tavrel200 --help and --version print and exit with no display at all; an unknown option
# is refused with exit 2 and why, after Qt has taken its own -platform, and no window opens.
set -euo pipefail
program=$1
version=$2
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

"$program" --help | grep -q '^usage: tavrel200 '
[ "$("$program" -V)" = "tavrel200 $version" ]
[ "$("$program" -platform offscreen --version)" = "tavrel200 $version" ]

set +e
error=$(timeout 20 "$program" -platform offscreen --bogus project.qdx 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 2 ] || { echo "an unknown option gave exit $status: $error"; exit 1; }
error=$(printf "%s\n" "$error" | tail -n 1)  # Qt may warn first (no XDG_RUNTIME_DIR)
[ "$error" = 'tavrel200: unknown option "--bogus" (see tavrel200 --help)' ] || { echo "said: $error"; exit 1; }
