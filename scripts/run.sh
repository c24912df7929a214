#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop application against four
# simulated programmers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target tavrel200 --target tavrel200-sim
# Four simulated programmers stand in for real ones; without --simulate the program looks
# only for real programmers: build/src/app/tavrel200 [PROJECT.qdx]
exec build/src/app/tavrel200 --simulate 4 "$@"
