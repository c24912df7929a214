#!/usr/bin/env bash
# An operator releases a station's block (pool release) while that station cannot reach
# the line's server (its socket folder, reached through a link, taken away): the station
# programs on within the block it holds, unaware; once back it says the block was
# released, uses it no more and leases another. The pool never hands the released block
# out again, and no serial number comes twice.
set -euo pipefail
cli="$1" sim="$2" server_script="$3" server_dir="$4"
# A database of its own on the shared test server: pools and rows of other tests stay out.
db=pool_release_offline
psql -h "$server_dir" -U tavrel -d postgres -Xq -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
source "$(dirname "$0")/simulated_boxes.sh"
cd "$work"
head -c 4096 /dev/urandom > app.bin
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    app.bin line.qdx > /dev/null 2>&1
pool="released-$$-$RANDOM"
operator_db="postgresql:///$db?host=$server_dir&user=tavrel"
ln -s "$server_dir" "$work/socket"  # station a reaches the server through this link alone
run() {  # name, station, database, output
    (exec "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --db "$3" --outbox "station-$2.sqlite" \
        --station "$pool-$2" --serial-pool "$pool" --serial-block 16 --json auto > "$1.jsonl" 2> "$1.err") \
        || { echo "run $1 failed"; cat "$1.err"; tail -1 "$1.jsonl"; exit 1; }
}
station_a="postgresql:///$db?host=$work/socket&user=tavrel"
start_sim --new-chip-after-auto
run a-online a "$station_a"
rm "$work/socket"
"$cli" pool release --db "$operator_db" --pool "$pool" --station "$pool-a" > release.out
grep -q "1 lease(s) of pool \"$pool\" held by $pool-a released" release.out || { cat release.out; exit 1; }
run b-online b "$operator_db"
run a-offline a "$station_a"
grep -q "Line database unreachable" a-offline.jsonl || { echo "the offline run did not say so"; exit 1; }
ln -s "$server_dir" "$work/socket"
run a-back a "$station_a"
run a-later a "$station_a"
run b-later b "$operator_db"
psql -h "$server_dir" -U tavrel -d "$db" -AXtF $'\t' -c "SELECT lease_id, station, first_number, past_last, state \
    FROM serial_leases WHERE pool = '$pool' ORDER BY first_number" > leases.tsv
psql -h "$server_dir" -U tavrel -d "$db" -AXt -c "SELECT row_id FROM chips WHERE station LIKE '$pool-%'" > server-rows.txt

python3 - "$pool" <<'PY'
import collections, json, sqlite3, sys
pool = sys.argv[1]
def run(name):
    return [json.loads(l) for l in open(f"{name}.jsonl", encoding="utf-8")]
def numbers(name):
    return [int(o["serialNumber"], 16) for o in run(name) if o["type"] == "chip" and o["result"] == "OK"]
leases = [l.rstrip("\n").split("\t") for l in open("leases.tsv")]
released = [l for l in leases if l[4] == "released"]
assert len(released) == 1 and released[0][1] == f"{pool}-a", leases
first, past = int(released[0][2]), int(released[0][3])
# The pool gave the released block to no one else, and no two blocks overlap.
spans = sorted((int(l[2]), int(l[3])) for l in leases)
assert all(a[1] <= b[0] for a, b in zip(spans, spans[1:])), spans
# Offline, station a went on within its block; back, it said so once and left it.
assert all(first <= n < past for n in numbers("a-offline")), numbers("a-offline")
said = [o["text"] for o in run("a-back") if o["type"] == "line" and "was released by an operator" in o["text"]]
assert len(said) == 1 and "this station uses it no more" in said[0], said
assert not any("was released" in o.get("text", "") for o in run("a-later"))
for name in ("a-back", "a-later"):
    assert numbers(name) and not [n for n in numbers(name) if first <= n < past], (name, numbers(name))
copy = sqlite3.connect("station-a.sqlite").execute("SELECT state FROM station_leases WHERE lease_id = ?",
                                                    (released[0][0],)).fetchone()
assert copy == ("released",), copy
# No number twice, and every row of both stations on the server, the outboxes empty.
every = [n for name in ("a-online", "b-online", "a-offline", "a-back", "a-later", "b-later") for n in numbers(name)]
assert len(every) == 24 and len(set(every)) == 24, sorted(every)
on_server = set(open("server-rows.txt").read().split())
for s in "ab":
    db = sqlite3.connect(f"station-{s}.sqlite")
    assert {r[0] for r in db.execute("SELECT row_id FROM chips")} <= on_server, s
    assert db.execute("SELECT count(*) FROM outbox").fetchone()[0] == 0, s
assert len(on_server) == 24, len(on_server)
PY
echo "pool release while offline: all checks passed"
