#!/usr/bin/env bash
# Builds the libFuzzer targets (address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each for SECONDS (default 30) on a temporary copy of its seed
# corpus in fuzz/corpus/, so the committed corpus never grows. Fails when any target
# reports a crash, leak, sanitizer error or timeout; the finding and the log's tail are
# printed. Needs clang++ and libclang-rt-14-dev; installs nothing.
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_TARGETS="intel_hex srecord" scripts/fuzz.sh 60   # a subset
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
targets=(${FUZZ_TARGETS:-frame_decode intel_hex srecord project_file firmware_file log_config receive_path})
build=build-fuzz

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_BUILD_FUZZ=ON \
  -DTAVREL_BUILD_APP=OFF -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}" >/dev/null

work="$(mktemp -d /tmp/tavrel-fuzz-run.XXXXXX)"
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  corpus="$work/$target/corpus"
  findings="$work/$target/findings"
  log="$work/$target/log"
  mkdir -p "$corpus" "$findings"
  cp -r "fuzz/corpus/$target/." "$corpus/"
  status=0
  # -timeout: an input still running after 10 s is a hang; a run takes milliseconds at most.
  "$build/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 &
  pid=$!
  wait "$pid" || status=$?
  # A target that stops on a finding leaves its scratch folder behind.
  rm -rf "/dev/shm/tavrel-fuzz-$pid" "/tmp/tavrel-fuzz-$pid"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  final=$({ grep -E '^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+cov:' "$log" || true; } | tail -1 | sed -E 's/^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+//')
  printf '%-14s %s: %s execs in %ss; %s\n' "$target" "$([ $status -eq 0 ] && echo ok || echo FAILED)" \
    "${runs:-?}" "$seconds" "${final:-no coverage line}"
  if [ "$status" -ne 0 ] || ls "$findings"/* >/dev/null 2>&1; then
    failed+=("$target")
    mkdir -p "$build/fuzz-findings/$target"
    cp "$findings"/* "$build/fuzz-findings/$target/" 2>/dev/null || true
    echo "---- $target: last lines of its log (findings kept in $build/fuzz-findings/$target) ----"
    tail -n 40 "$log"
    echo "----"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
