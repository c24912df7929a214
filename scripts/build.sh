#!/usr/bin/env bash
# Configures and builds into build/ (the application, the CLI, the tests, the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_BUILD_TESTS=ON -DTAVREL_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" "$@"
