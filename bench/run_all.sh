#!/usr/bin/env bash
# Runs every benchmark of bench/README.md against a build and prints their tables.
#
#   bench/run_all.sh [BUILD_DIR]     (default: build; configure with -DTAVREL_BUILD_BENCH=ON)

set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
export QT_QPA_PLATFORM=offscreen

section() { printf '\n== %s\n' "$1"; }

section "Line rate, turnaround and host CPU through pseudo-terminals (1,000,000 baud)"
"$build/bench/line_rate_bench" --sim "$build/src/sim/tavrel200-sim"
section "Turnaround in-process, eight channels"
"$build/bench/turnaround_bench" 5
section "Reading a 4 MiB image (HEX, S-record) against srec_cat and objcopy"
bench/record_read_bench.sh "$build" 9
section "Views and project files of a 128 KB part"
"$build/bench/view_bench" 25
section "Message panel to 1,000,000 lines"
"$build/bench/panel_bench" 1000000
section "The chips' database at 20 stations' load, and the line rate with it"
bench/line_database_bench.sh "$build"
section "Frame codec"
"$build/bench/codec_bench" --benchmark_min_time=0.2
