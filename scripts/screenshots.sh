#!/usr/bin/env bash
# Renders the screenshots of docs/screenshots/ on a private Xvfb display: the main window
# after a run on eight simulated programmers, the same with one programmer timing out (also
# on the station view), and
# every dialog but the file dialogs. TAVREL_BUILD_DIR names another configured build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TAVREL_BUILD_DIR:-build}
if [ "$build_dir" = build ]; then
    scripts/install-deps.sh
    scripts/build.sh --target gui_screenshots
else
    cmake --build "$build_dir" -j 2 --target gui_screenshots
fi

out=docs/screenshots
mkdir -p "$out"
TAVREL_SCREENSHOT_DIR="$PWD/$out" tests/e2e/with_xvfb.sh "$build_dir/tests/e2e/gui_screenshots" || {
    echo "screenshots.sh: no screenshots (see above)" >&2
    exit 1
}

# A palette of 256 colours keeps the files small; either tool is optional.
if command -v pngquant >/dev/null; then
    pngquant --force --skip-if-larger --strip --ext .png "$out"/*.png
elif command -v convert >/dev/null; then
    for png in "$out"/*.png; do convert "$png" -strip -colors 256 "PNG8:$png"; done
fi
ls -l "$out"
