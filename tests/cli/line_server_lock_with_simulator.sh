#!/usr/bin/env bash
# A line server that holds a lock (a DBA's LOCK TABLE or VACUUM FULL, a backend stalled on
# a dropped link) never holds a run: a run whose rows' INSERT waits on the chips' table
# ends after its chips within a bound, says how many rows it leaves in the outbox, and the
# next run sends them once; a --serial-pool run whose first lease waits on the pool's row
# refuses its chips as an outage after the statement's time limit, and ends on the first
# SIGTERM when there is no limit.
set -euo pipefail
cli="$(realpath "$1")" sim="$(realpath "$2")" server_dir="$3"
# A database of its own on the shared test server: pools and rows of other tests stay out.
db=line_server_lock
psql -h "$server_dir" -U tavrel -d postgres -Xq -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
source "$(dirname "$0")/simulated_boxes.sh"
cd "$work"
server="postgresql:///$db?host=$server_dir&user=tavrel"
unlimited="$server&options=-c%20statement_timeout%3D0"  # the address's own options win over ours
pool="held-$$-$RANDOM"
sql() { psql -h "$server_dir" -U tavrel -d "$db" -Atc "$1"; }
head -c 20000 /dev/urandom > app.bin
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    app.bin line.qdx > /dev/null
"$cli" pool show --db "$server" > /dev/null  # the schema made
holder=""
hold() {  # SQL held in one open transaction until let_go
    psql -h "$server_dir" -U tavrel -d "$db" -c "BEGIN; $1; SELECT pg_sleep(600);" > /dev/null 2>&1 &
    holder=$!
    for _ in $(seq 100); do
        [[ "$(sql "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(600)%' AND state = 'active' AND pid <> pg_backend_pid()")" == 1 ]] && return 0
        sleep 0.05
    done
    echo "the lock was not taken" >&2; exit 1
}
let_go() {  # the server does not notice a client gone during pg_sleep: its backend is ended
    sql "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(600)%' AND pid <> pg_backend_pid()" > /dev/null
    wait "$holder" 2>/dev/null || true
}
waiting_on_lock() {
    for _ in $(seq 400); do
        [[ "$(sql "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tavrel200' AND wait_event_type = 'Lock'")" -ge 1 ]] && return 0
        sleep 0.05
    done
    echo "no statement of the run waits on the lock" >&2; exit 1
}
run() { exec "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --json "$@" auto; }
waiting() { python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM outbox").fetchone()[0])' "$1"; }
on_server() {
    local ids
    ids="$(python3 -c 'import sqlite3,sys; print(",".join("'"'"'%s'"'"'" % r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT row_id FROM chips")))' "$1")"
    sql "SELECT count(*) FROM chips WHERE row_id IN ($ids)"
}
expect_code() { [[ "$2" == "$1" ]] || { echo "$3: expected exit $1, got $2"; cat err; exit 1; }; }
chips() { grep -c '"type":"chip"' "$1" || true; }

# The chips' table locked for the whole run: the chips pass, the run ends within a bound
# (not on the server's lock), and its rows wait in the outbox.
start_sim
hold "LOCK TABLE chips IN ACCESS EXCLUSIVE MODE"
SECONDS=0
set +e; (run --db "$unlimited" --outbox held.sqlite > held.jsonl 2> err); code=$?; set -e
took=$SECONDS
let_go
expect_code 0 "$code" "run with the chips' table locked"
(( took < 60 )) || { echo "the run took $took s to end"; exit 1; }
[[ "$(chips held.jsonl)" == 4 ]] || { echo "chips: $(chips held.jsonl)"; cat held.jsonl; exit 1; }
grep -q '4 rows left in the outbox' held.jsonl || { echo "the run did not say what it left"; cat held.jsonl; exit 1; }
[[ "$(waiting held.sqlite)" == 4 && "$(on_server held.sqlite)" == 0 ]] \
    || { echo "waiting $(waiting held.sqlite), on the server $(on_server held.sqlite)"; exit 1; }
# The lock gone, the next run sends them with its own, each once.
start_sim
(run --db "$server" --outbox held.sqlite > after.jsonl 2> err) || { cat err; exit 1; }
[[ "$(waiting held.sqlite)" == 0 && "$(on_server held.sqlite)" == 8 ]] \
    || { echo "after the lock: waiting $(waiting held.sqlite), on the server $(on_server held.sqlite) of 8"; exit 1; }

# Our own time limit on the rows' INSERT: the outage is said before the run ends, with
# what it costs.
start_sim
hold "LOCK TABLE chips IN ACCESS EXCLUSIVE MODE"
set +e; (run --db "$server" --outbox limited.sqlite > limited.jsonl 2> err); code=$?; set -e
let_go
expect_code 0 "$code" "run with the statement time limit"
grep -q 'Line database unreachable: [0-9]* rows\? waiting (.*statement timeout' limited.jsonl \
    || { echo "no outage said"; cat limited.jsonl; exit 1; }

# The pool's row locked FOR UPDATE: the first lease waits on it.
sql "INSERT INTO serial_pools (name, part, start, increment, next) VALUES ('$pool', 'FG8190Sxx', 256, 1, 256)" > /dev/null
hold "SELECT * FROM serial_pools WHERE name = '$pool' FOR UPDATE"
# With our time limit: no number in hand is an outage, and no chip starts (exit 5).
start_sim
set +e; (run --db "$server" --outbox pool.sqlite --serial-pool "$pool" > pool.jsonl 2> err); code=$?; set -e
expect_code 5 "$code" "first lease with the pool's row locked"
grep -q 'Line database unreachable: .*this station holds no numbers of pool' err || { cat err; exit 1; }
# With none: the first SIGTERM ends the run as a signal does, and nothing starts.
run --db "$unlimited" --outbox pool.sqlite --serial-pool "$pool" > term.jsonl 2> err &
pid=$!
waiting_on_lock
kill -TERM "$pid"
SECONDS=0
set +e; wait "$pid"; code=$?; set -e
took=$SECONDS
expect_code 143 "$code" "SIGTERM during the first lease"
(( took < 60 )) || { echo "the run took $took s to end after SIGTERM"; exit 1; }
[[ "$(chips term.jsonl)" == 0 ]] || { echo "a chip started"; exit 1; }
let_go
# Nothing was leased meanwhile: the next run's block starts at the pool's first number.
start_sim
(run --db "$server" --outbox pool.sqlite --serial-pool "$pool" --record pool.csv > /dev/null 2> err) || { cat err; exit 1; }
[[ "$(sql "SELECT min(first_number), count(*) FROM serial_leases WHERE pool = '$pool'")" == "256|1" ]] \
    || { echo "leases: $(sql "SELECT first_number, past_last FROM serial_leases WHERE pool = '$pool'")"; exit 1; }
echo "locks on the line server: all checks passed"
