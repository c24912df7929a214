#!/usr/bin/env bash
# The chips' database at a line's load, and what it costs the line rate.
#   bench/line_database_bench.sh BUILD_DIR [SECONDS] [RUNS]
# Starts a private PostgreSQL server (tests/support/line_server.sh, with its syncs on, as a
# line's server has them), runs line_database_bench against SQLite files and that server
# for SECONDS (default 60) of 20 stations' chips, then times `tavrel200-cli run auto` of a
# 128 KB part on eight simulated programmers paced at 1,000,000 baud, RUNS times each
# (default 5, taken in turn), without a database (--db none), with the station's file,
# with the line's server, and with the server and its serial pool; prints the medians and
# their ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)" seconds="${2:-60}" runs="${3:-5}"
cli="$build/src/cli/tavrel200-cli" sim="$build/src/sim/tavrel200-sim"
server_script="$PWD/tests/support/line_server.sh"
server_dir="/tmp/tavrel-bench-server-$$" work="$(mktemp -d -p "$build" line-database-bench.XXXX)"
sim_pid=""
finish() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    (cd / && bash "$server_script" stop "$server_dir")
    rm -rf "$work"
}
trap finish EXIT
(cd / && TAVREL_LINE_SERVER_FSYNC=on bash "$server_script" start "$server_dir")
server="postgresql:///postgres?host=$server_dir&user=tavrel"

echo "-- rows and serial numbers at 20 stations' load (the files on this disk: $(df -T "$work" | awk 'NR==2 {print $2}'))"
"$build/bench/line_database_bench" --dir "$work" --seconds "$seconds" --server "$server"

echo "-- the line rate without and with the database: auto, 128 KB, eight programmers at 1,000,000 baud"
cd "$work"
head -c 131072 /dev/urandom > image.bin
"$cli" project create --part SC32F52128LF1G --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0001F000 \
    image.bin line.qdx > /dev/null 2>&1
mkdir links
"$sim" --count 8 --link-dir links --baud 1000000 --new-chip-after-auto > sim.out &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready$' sim.out && break; sleep 0.05; done
declare -A options=(
    [none]="--db none"
    [station-file]="--db sqlite:$work/station.sqlite"
    [line-server]="--db $server --outbox $work/outbox.sqlite"
    [server+pool]="--db $server --outbox $work/pool-outbox.sqlite --serial-pool bench$$"
)
order=(none station-file line-server server+pool)
for r in $(seq "$runs"); do
    for name in "${order[@]}"; do
        start=$(date +%s%N)
        # shellcheck disable=SC2086 # the options are words
        "$cli" run --ports "links/ttyVCP*" --project line.qdx --expect 8 ${options[$name]} auto > run.out 2>&1 \
            || { echo "$name: run failed"; cat run.out; exit 1; }
        echo "$name $(( ($(date +%s%N) - start) / 1000000 ))" >> times.txt
    done
done
python3 - <<'PY'
import statistics
times = {}
for line in open("times.txt"):
    name, ms = line.split()
    times.setdefault(name, []).append(int(ms))
base = statistics.median(times["none"])
for name, ms in times.items():
    m = statistics.median(ms)
    print(f"{name:13} median {m / 1000:.3f} s of {len(ms)} runs ({min(ms) / 1000:.3f} to {max(ms) / 1000:.3f}); "
          f"ratio to --db none {m / base:.3f}")
PY
