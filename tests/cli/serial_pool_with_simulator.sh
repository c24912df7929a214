#!/usr/bin/env bash
# run --serial-pool against tavrel200-sim and a real PostgreSQL server: two stations (two
# simulators of four boxes, two station files) program from one pool at the same time and
# no serial number comes twice; with the server killed a station goes on within the block
# it holds, then refuses chips, and a run that can start none for want of numbers exits 5;
# pool show, return; the arguments --serial-pool refuses.
set -euo pipefail
cli="$(realpath "$1")" sim="$(realpath "$2")" server_script="$3" server_dir="$4"
# A database of its own on the shared test server: pools and rows of other tests stay out.
db=serial_pool
psql -h "$server_dir" -U tavrel -d postgres -Xq -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
server="postgresql:///$db?host=$server_dir&user=tavrel"
pool="line-$$-$RANDOM"
head -c 20000 /dev/urandom > app.bin
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    app.bin line.qdx > /dev/null
for s in a b; do
    mkdir "links-$s"
    "$sim" --count 4 --link-dir "links-$s" > "sim-$s.out" &
    pids+=($!)
done
for s in a b; do
    for _ in $(seq 100); do grep -q '^ready$' "sim-$s.out" 2>/dev/null && break; sleep 0.05; done
done
# The line's pool, made on purpose (other pools of the part may be on the server); a run
# would not make a second pool for the part, nor one whose name differs only in case.
"$cli" pool create --db "$server" --pool "$pool" --project line.qdx > create.out \
    || { echo "pool create"; cat create.out; exit 1; }
grep -q "made pool \"$pool\" part FG8190Sxx start 0x00000100 increment 1" create.out || { cat create.out; exit 1; }
set +e; "$cli" pool create --db "$server" --pool "${pool^^}" --project line.qdx > create.out 2>&1; code=$?; set -e
[[ "$code" == 5 ]] && grep -q "differs only in case" create.out || { echo "pool create, name in another case: exit $code"; cat create.out; exit 1; }
# A second pool of the part shares its numbers: it needs a start past the first's next.
set +e; "$cli" pool create --db "$server" --pool "$pool-b" --project line.qdx > create.out 2>&1; code=$?; set -e
[[ "$code" == 5 ]] && grep -q "needs a start (--start N).*pool \"$pool\" (part FG8190Sxx, next number 0x00000100)" create.out \
    || { echo "second pool of the part without --start: exit $code"; cat create.out; exit 1; }
run() {  # station, then run's own arguments
    local s="$1"; shift
    "$cli" run --ports "$work/links-$s/ttyVCP*" --project line.qdx --db "$server" --outbox "station-$s.sqlite" \
        --serial-pool "$pool" --serial-block 8 --record "rows-$s.csv" "$@" auto
}
expect_code() { [[ "$2" == "$1" ]] || { echo "$3: expected exit $1, got $2"; cat "$4"; exit 1; }; }

# Both stations at once, round after round: blocks leased while the other leases too.
for round in 1 2 3; do
    run a > "a$round.out" 2>&1 & pa=$!
    run b > "b$round.out" 2>&1 & pb=$!
    wait "$pa" || { echo "station a, round $round"; cat "a$round.out"; exit 1; }
    wait "$pb" || { echo "station b, round $round"; cat "b$round.out"; exit 1; }
done
python3 - <<'PY'
import csv
numbers = []
for s in "ab":
    rows = list(csv.DictReader(open(f"rows-{s}.csv", newline="", encoding="utf-8")))
    assert len(rows) == 12 and all(r["result"] == "OK" and r["serial_number"] for r in rows), rows
    numbers += [int(r["serial_number"], 16) for r in rows]
assert len(set(numbers)) == len(numbers), sorted(numbers)
assert min(numbers) == 0x100, hex(min(numbers))
PY
"$cli" pool show --db "$server" > show.out
grep -q "pool \"$pool\" part FG8190Sxx start 0x00000100 increment 1 next" show.out || { cat show.out; exit 1; }

# The server killed: station a goes on with what it holds, then refuses chips with why;
# a run that starts no chip for it exits 5.
(cd / && bash "$server_script" kill "$server_dir")
set +e
held=$(python3 -c 'import sqlite3; print(sqlite3.connect("station-a.sqlite").execute("SELECT coalesce(sum((past_last-next)/increment),0) FROM station_leases WHERE state = '"'open'"'").fetchone()[0])')
for i in 1 2 3 4 5; do run a > "down$i.out" 2>&1; codes+=("$?"); done
set -e
(cd / && bash "$server_script" restart "$server_dir")
python3 - "$held" "${codes[@]}" <<'PY'
import csv, sys
held, codes = int(sys.argv[1]), [int(c) for c in sys.argv[2:]]
rows = list(csv.DictReader(open("rows-a.csv", newline="", encoding="utf-8")))[12:]
passed = [r for r in rows if r["result"] == "OK"]
assert len(passed) == held, (held, rows)
assert all(r["serial_number"] for r in passed)
assert codes[-1] == 5, codes
PY
grep -q "Line database unreachable: .*this station holds no numbers of pool" down5.out || { cat down5.out; exit 1; }
# The outage's cost as the panel says it, after the first run's chips took their numbers.
if (( held >= 4 )); then
    grep "Line database unreachable: " down1.out | tail -1 | grep -q "4 rows waiting, $((held - 4)) serial numbers\? left" \
        || { grep "Line database" down1.out; exit 1; }
fi
# A round the block did not cover: the chips past it refused, each with why.
if (( held % 4 != 0 )); then
    grep -q "No serial number for this chip, nothing written: Line database unreachable" down*.out || { cat down*.out; exit 1; }
fi

# Given back: what station b holds is skipped, never given again.
"$cli" pool return --db "$server" --outbox station-b.sqlite --pool "$pool" > returned.out
grep -q "recorded as skipped" returned.out || { cat returned.out; exit 1; }
[[ "$(psql -h "$server_dir" -U tavrel -d "$db" -Atc "SELECT count(*) FROM serial_leases WHERE pool = '$pool' AND state = 'returned' AND skipped_from IS NOT NULL")" -ge 1 ]] \
    || { echo "no lease recorded as returned"; exit 1; }

# The line's pool named in the station's own file would start again at 0x100: refused,
# naming the server by host and database, and no pool made in the file.
set +e
"$cli" run --ports "$work/links-a/ttyVCP*" --project line.qdx --db sqlite:station-a.sqlite --serial-pool "$pool" \
    --record file.csv auto > file-pool.out 2>&1; code=$?
set -e
expect_code 5 "$code" "the server's pool named in the station file" file-pool.out
grep -q "kept in the line server's database (host $server_dir, database $db)" file-pool.out || { cat file-pool.out; exit 1; }
[[ "$(python3 -c 'import sqlite3; print(sqlite3.connect("station-a.sqlite").execute("SELECT count(*) FROM serial_pools").fetchone()[0])')" == 0 ]] \
    || { echo "a pool was made in the station file"; exit 1; }

# What --serial-pool refuses, before anything is touched.
for bad in "--serial-state sn.txt" "--db none"; do
    set +e; "$cli" run --ports "$work/links-a/ttyVCP*" --project line.qdx --serial-pool p $bad auto > bad.out 2>&1; code=$?; set -e
    expect_code 2 "$code" "--serial-pool with $bad" bad.out
done
echo "serial pool: all checks passed"
