#!/usr/bin/env bash
# tavrel200-cli run with the chips' database, against tavrel200-sim and a real PostgreSQL
# server (tests/support/line_server.sh): rows in the station's SQLite file as the JSON
# lines say them; rows through the outbox to the server once; the server crashing in the
# middle of a run (rows wait, then go with the next run, none doubled); kill -9 of a run in
# the middle of a chip loses no row the run acknowledged; what --db refuses; rows for one
# line database never go to another.
set -euo pipefail
cli="$1" sim="$2" server_script="$3" server_dir="$4"
# A database of its own on the shared test server: pools and rows of other tests stay out.
db=line_database
psql -h "$server_dir" -U tavrel -d postgres -Xq -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
server="postgresql:///$db?host=$server_dir&user=tavrel"
# exec: run in the background, the signal must reach the run itself, not a subshell.
run() { exec "$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" --json "$@" auto; }
# Row ids of a station file, one a line (also those still waiting).
local_ids() { python3 -c 'import sqlite3,sys; [print(r[0]) for r in sqlite3.connect(sys.argv[1]).execute("SELECT row_id FROM chips")]' "$1"; }
waiting() { python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM outbox").fetchone()[0])' "$1"; }
# How many of those ids the server holds (each once: the row id is its key).
on_server() {
    local ids; ids="$(local_ids "$1" | sed "s/.*/'&'/" | paste -sd,)"
    psql -h "$server_dir" -U tavrel -d "$db" -Atc "SELECT count(*) FROM chips WHERE row_id IN ($ids)"
}
# Chip lines a run wrote whole (one killed may leave its last line cut).
chip_lines() {
    python3 - "$1" <<'PY'
import json, sys
count = 0
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    try:
        count += json.loads(line)["type"] == "chip"
    except ValueError:
        pass
print(count)
PY
}
expect_code() { [[ "$2" == "$1" ]] || { echo "$3: expected exit $1, got $2"; cat "$work/err"; exit 1; }; }

# SQLite: every chip the run reports is a row in the file, with its verdict.
start_sim --box 1 --status 71
set +e; (run --db "sqlite:$work/station.data" > "$work/sqlite.jsonl" 2> "$work/err"); code=$?; set -e
expect_code 1 "$code" "sqlite run"
python3 - "$work" <<'PY'
import json, sqlite3, sys
work = sys.argv[1]
chips = [json.loads(l) for l in open(f"{work}/sqlite.jsonl") if json.loads(l)["type"] == "chip"]
rows = sqlite3.connect(f"{work}/station.data").execute(
    "SELECT channel, result, outcome, status, utc_offset_minutes FROM chips ORDER BY channel").fetchall()
assert [(c["channel"], c["result"], c["outcome"]) for c in sorted(chips, key=lambda c: c["channel"])] == \
       [(r[0], r[1], r[2]) for r in rows], (chips, rows)
assert rows[1][3] == 71 and rows[1][2] == "failed", rows
PY

# What --db refuses: a usage error before anything is written or searched.
for bad in "postgresql://tavrel:secret@localhost/postgres" "$server&password=secret" "$server&sslpassword=secret" \
           "chips.csv"; do
    set +e; (run --db "$bad" > /dev/null 2> "$work/err"); code=$?; set -e
    expect_code 2 "$code" "--db $bad"
    ! grep -q secret "$work/err" || { echo "the refusal shows the password"; cat "$work/err"; exit 1; }
done
set +e; (run --db "sqlite:$work/x.sqlite" --outbox "$work/o.sqlite" > /dev/null 2> "$work/err"); code=$?; set -e
expect_code 2 "$code" "--outbox without a server"
# A database that cannot be opened refuses the run (the station's set-up: 5), said in the
# summary.
set +e; (run --db "$work/no/such/folder/station.db" > "$work/refused.jsonl" 2> "$work/err"); code=$?; set -e
expect_code 5 "$code" "unopenable database"
grep -q '"error":"station database: cannot open.*"type":"summary"' "$work/refused.jsonl" || { cat "$work/refused.jsonl"; exit 1; }
! grep -q '"type":"chip"' "$work/refused.jsonl" || { echo "a chip started without its database"; exit 1; }

# The line's server: every row reaches it once, and the outbox is empty after the run.
start_sim
(run --db "$server" --outbox "$work/outbox.sqlite" > "$work/pg.jsonl" 2> "$work/err") || { cat "$work/err"; exit 1; }
[[ "$(local_ids "$work/outbox.sqlite" | wc -l)" == 4 && "$(on_server "$work/outbox.sqlite")" == 4 ]] \
    || { echo "rows on the server: $(on_server "$work/outbox.sqlite") of 4"; exit 1; }
[[ "$(waiting "$work/outbox.sqlite")" == 0 ]] || { echo "rows still waiting"; exit 1; }

# The server crashes in the middle of a run: the chips still pass, their rows wait, the
# run says so, and the next run sends them; none is doubled.
start_sim --block-ms 300
run --db "$server" --outbox "$work/crash.sqlite" > "$work/crash.jsonl" 2> "$work/err" &
pid=$!
for _ in $(seq 200); do grep -q '芯片查空' "$work/crash.jsonl" 2>/dev/null && break; sleep 0.02; done
bash "$server_script" kill "$server_dir"
set +e; wait "$pid"; code=$?; set -e
bash "$server_script" restart "$server_dir"
expect_code 0 "$code" "run with the server down"
grep -q 'Line database unreachable: ' "$work/crash.jsonl" || { echo "no unreachable notice"; cat "$work/crash.jsonl"; exit 1; }
grep -q 'rows left in the outbox' "$work/crash.jsonl" || { echo "the run did not say rows wait"; cat "$work/crash.jsonl"; exit 1; }
[[ "$(waiting "$work/crash.sqlite")" == 4 ]] || { echo "waiting: $(waiting "$work/crash.sqlite")"; exit 1; }
start_sim
(run --db "$server" --outbox "$work/crash.sqlite" > "$work/after.jsonl" 2> "$work/err") || { cat "$work/err"; exit 1; }
[[ "$(local_ids "$work/crash.sqlite" | wc -l)" == 8 && "$(on_server "$work/crash.sqlite")" == 8 ]] \
    || { echo "after the crash: $(on_server "$work/crash.sqlite") of 8 on the server"; exit 1; }
[[ "$(waiting "$work/crash.sqlite")" == 0 ]] || { echo "rows still waiting after the next run"; exit 1; }

# kill -9 in the middle of a chip: every chip the run acknowledged (its JSON line, written
# after its row was stored) is in the station's file, and reaches the server next run.
start_sim --block-ms 700 --box 0 --block-ms 5
run --db "$server" --outbox "$work/killed.sqlite" > "$work/killed.jsonl" 2> "$work/err" &
pid=$!
for _ in $(seq 400); do [[ "$(chip_lines "$work/killed.jsonl" 2>/dev/null || echo 0)" -ge 1 ]] && break; sleep 0.02; done
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
acknowledged="$(chip_lines "$work/killed.jsonl")"
stored="$(local_ids "$work/killed.sqlite" | wc -l)"
[[ "$acknowledged" -ge 1 && "$acknowledged" -lt 4 ]] || { echo "acknowledged $acknowledged chips before the kill"; exit 1; }
[[ "$stored" -ge "$acknowledged" ]] || { echo "$acknowledged acknowledged, $stored stored"; exit 1; }
start_sim
(run --db "$server" --outbox "$work/killed.sqlite" > /dev/null 2> "$work/err") || { cat "$work/err"; exit 1; }
[[ "$(on_server "$work/killed.sqlite")" == "$((stored + 4))" ]] || { echo "after the kill: $(on_server "$work/killed.sqlite") on the server"; exit 1; }
# Rows made for one line database (not there yet) never go to another that a later run
# names with the same station file: that run says they wait, and leaves them.
elsewhere="postgresql:///elsewhere?host=$server_dir&user=tavrel"
start_sim
(run --db "$elsewhere" --outbox "$work/two.sqlite" > /dev/null 2> "$work/err") || { cat "$work/err"; exit 1; }
start_sim
(run --db "$server" --outbox "$work/two.sqlite" > "$work/two.jsonl" 2> "$work/err") || { cat "$work/err"; exit 1; }
grep -q "Line database: 4 rows wait for another line database ($server_dir/elsewhere)" "$work/two.jsonl" \
    || { echo "the run did not say rows wait for another"; cat "$work/two.jsonl"; exit 1; }
[[ "$(on_server "$work/two.sqlite")" == 4 && "$(waiting "$work/two.sqlite")" == 4 ]] \
    || { echo "another database's rows: $(on_server "$work/two.sqlite") of 8 on the server, $(waiting "$work/two.sqlite") waiting"; exit 1; }
echo "line database: all checks passed"
