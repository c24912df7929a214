#!/usr/bin/env bash
# A line at scale against a real PostgreSQL server: four stations (each its own name,
# station file and simulator of eight boxes putting a new chip in every socket) run auto
# round after round from one serial pool, over 500 chips each. In the middle the server
# crashes (pg_ctl -m immediate) and comes back while they run, and one station is killed
# with kill -9 in the middle of its chips and then runs again. At the end, on the server:
# no serial number and no chip UID twice, every chip a run acknowledged there exactly once
# and every row of every station file there, the outboxes empty, the simulators' chip
# count (their UIDs number the chips each box was given) against the rows, and each lease
# accounted for (spent + skipped + left = leased, skipped only where the kill cut chips).
set -euo pipefail
cli="$(realpath "$1")" sim="$(realpath "$2")" server_script="$3" server_dir="$4"
# A database of its own on the shared test server: pools and rows of other tests stay out.
db=line_at_scale
psql -h "$server_dir" -U tavrel -d postgres -Xq -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
rounds="${TAVREL_SCALE_ROUNDS:-64}"  # eight chips a round
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
server="postgresql:///$db?host=$server_dir&user=tavrel"
pool="scale-$$-$RANDOM"
prefix="$pool-S"   # the stations' names: this run's rows alone
stations=(1 2 3 4)
killed=4     # the station killed in the middle of its chips
kill_round=$((rounds / 2))
head -c 4096 /dev/urandom > app.bin
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    app.bin line.qdx > /dev/null 2>&1

start_sim() {  # links folder, seed, simulator options...
    local links="$1" seed="$2"; shift 2
    mkdir -p "$links"
    "$sim" --count 8 --link-dir "$links" --seed "$seed" --new-chip-after-auto "$@" > "$links.out" &
    pids+=($!)
    for _ in $(seq 200); do grep -q '^ready$' "$links.out" 2>/dev/null && return 0; sleep 0.05; done
    echo "simulator $links did not come up"; exit 1
}
now() { date +%s.%N; }
run() {  # station, links folder, output
    exec "$cli" run --ports "$work/$2/ttyVCP*" --project line.qdx --db "$server" --outbox "station-$1.sqlite" \
        --station "$prefix$1" --serial-pool "$pool" --serial-block 64 --read-uid --operator "op $1" --lot WO-9 \
        --json auto > "$3" 2> "$3.err"
}
# One station's rounds; each line of runs-S.log: round, start, end, exit code, output.
station_rounds() {
    local s="$1" r code start
    for r in $(seq "$rounds"); do
        start=$(now)
        if [[ "$s" == "$killed" && "$r" == "$kill_round" ]]; then
            # Slow boxes (all but box 0) so the kill lands while chips are on them.
            start_sim slow-links 900 --block-ms 150 --box 0 --block-ms 1
            (run "$s" slow-links "s$s-r$r.jsonl") & local pid=$!
            for _ in $(seq 500); do grep -q '"type":"chip"' "s$s-r$r.jsonl" 2>/dev/null && break; sleep 0.01; done
            kill -9 "$pid"; wait "$pid" 2>/dev/null || true
            kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
            echo "$r $start $(now) killed s$s-r$r.jsonl" >> "runs-$s.log"
            continue
        fi
        set +e; (run "$s" "links-$s" "s$s-r$r.jsonl"); code=$?; set -e
        echo "$r $start $(now) $code s$s-r$r.jsonl" >> "runs-$s.log"
    done
}

for s in "${stations[@]}"; do start_sim "links-$s" "$((s * 100))"; done
began=$(now)
loops=()
for s in "${stations[@]}"; do station_rounds "$s" & loops+=($!); done
# The server crashes while the stations run, a third of the way in, and is back 2 s later.
until [[ "$(cat runs-1.log 2>/dev/null | wc -l)" -ge $((rounds / 3)) ]]; do sleep 0.1; done
down=$(now)
(cd / && bash "$server_script" kill "$server_dir")
sleep 2
(cd / && bash "$server_script" restart "$server_dir")
up=$(now)
for p in "${loops[@]}"; do wait "$p"; done
# Each station once more, the server up all along: what still waits goes now.
for s in "${stations[@]}"; do
    start=$(now)
    set +e; (run "$s" "links-$s" "s$s-final.jsonl"); code=$?; set -e
    echo "final $start $(now) $code s$s-final.jsonl" >> "runs-$s.log"
done
echo "line at scale: 4 stations x 8 boxes, $rounds rounds each, in $(python3 -c "print(round($(now) - $began))") s" >&2

# What the server holds of this pool's line.
psql -h "$server_dir" -U tavrel -d "$db" -AF $'\t' -Xqc "COPY (SELECT row_id, station, box, result, \
    coalesce(serial_number::text, ''), coalesce(chip_uid, '') FROM chips WHERE station LIKE '$prefix%') TO STDOUT" > server-rows.tsv
psql -h "$server_dir" -U tavrel -d "$db" -AF $'\t' -Xqc "COPY (SELECT lease_id, station, first_number, past_last, \
    state, coalesce(skipped_from, -1) FROM serial_leases WHERE pool = '$pool') TO STDOUT" > server-leases.tsv
psql -h "$server_dir" -U tavrel -d "$db" -AXtc "SELECT start, next, increment FROM serial_pools WHERE name = '$pool'" \
    > server-pool.txt

python3 - "$down" "$up" "$killed" "$prefix" "${stations[@]}" <<'PY'
import collections, glob, json, sqlite3, sys
down, up = float(sys.argv[1]), float(sys.argv[2])
killed, prefix = sys.argv[3], sys.argv[4]
stations = sys.argv[5:]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)

rows = {}
for line in open("server-rows.tsv", encoding="utf-8"):
    row_id, station, box, result, serial, uid = line.rstrip("\n").split("\t")
    check(row_id not in rows, f"row {row_id} twice on the server")
    rows[row_id] = dict(station=station, box=box, result=result, uid=uid or None,
                        serial=int(serial) if serial else None)

def chips_of(path):
    out = []
    for line in open(path, encoding="utf-8", errors="replace"):
        try:
            o = json.loads(line)
        except ValueError:
            continue  # a killed run may leave its last line cut
        if o.get("type") == "chip":
            out.append(o)
    return out

acknowledged = {}
felt_outage = False
for s in stations:
    for line in open(f"runs-{s}.log"):
        r, start, end, code, out = line.split()
        start, end = float(start), float(end)
        chips = chips_of(out)
        felt_outage |= "Line database unreachable" in open(out, encoding="utf-8", errors="replace").read()
        summary = [json.loads(l) for l in open(out, encoding="utf-8", errors="replace") if '"type":"summary"' in l]
        overlaps_outage = start < up + 1 and end > down
        if code == "killed":
            check(not summary, f"station {s} round {r}: the killed run wrote its summary")
            check(len(chips) < 8, f"station {s} round {r}: the kill came after every chip ({len(chips)})")
        else:
            check(code == "0" or overlaps_outage, f"station {s} round {r}: exit {code} with the server up: "
                  + open(out + ".err", encoding="utf-8", errors="replace").read()[-600:])
            check(len(summary) == 1, f"station {s} round {r}: no summary")
            if summary:
                check(summary[0]["started"] == len(chips), f"station {s} round {r}: {summary[0]} against {len(chips)} chips")
                check(summary[0]["recordOk"] is True, f"station {s} round {r}: record not ok")
        for c in chips:
            check(c["rowId"] not in acknowledged, f"row id {c['rowId']} acknowledged twice")
            acknowledged[c["rowId"]] = c

check(felt_outage, "no run noticed the server's crash")

# Every acknowledged chip is on the server, once, as the run said it.
for row_id, c in acknowledged.items():
    r = rows.get(row_id)
    check(r is not None, f"acknowledged chip {row_id} ({c['station']} ch {c['channel']}) not on the server")
    if r:
        check(r["result"] == c["result"] and r["uid"] == c["chipUid"], f"row {row_id}: server {r}, run {c}")
        check(c["serialNumber"] is None or r["serial"] == int(c["serialNumber"], 16), f"row {row_id}: serial")

# Every row of every station file reached the server, and no outbox holds anything.
local = {}
for s in stations:
    db = sqlite3.connect(f"station-{s}.sqlite")
    ids = [r[0] for r in db.execute("SELECT row_id FROM chips")]
    waiting = db.execute("SELECT count(*) FROM outbox").fetchone()[0]
    check(waiting == 0, f"station {s}: {waiting} rows still in its outbox")
    missing = [i for i in ids if i not in rows]
    check(not missing, f"station {s}: {len(missing)} rows of its file not on the server")
    local[s] = db
    passed = sum(1 for r in rows.values() if r["station"] == f"{prefix}{s}" and r["result"] == "OK")
    check(passed >= 500, f"station {s}: only {passed} chips passed")
check(len(rows) == sum(len(list(local[s].execute("SELECT 1 FROM chips"))) for s in stations),
      "the server holds rows no station file has")

# No serial number and no chip UID twice on the line.
serials = collections.Counter(r["serial"] for r in rows.values() if r["serial"] is not None)
uids = collections.Counter(r["uid"] for r in rows.values() if r["uid"])
check(not [n for n, k in serials.items() if k > 1], f"serial numbers repeated: {[hex(n) for n, k in serials.items() if k > 1][:10]}")
check(not [u for u, k in uids.items() if k > 1], f"chip UIDs repeated: {[u for u, k in uids.items() if k > 1][:10]}")
check(all(r["serial"] is not None for r in rows.values() if r["result"] == "OK"), "a passed chip without a serial number")

# The simulators' own count: each box numbers the chips put in its socket 0, 1, 2 ... in
# the UID's last four bytes; on the normal boxes every one of them is a row (the slow
# boxes of the killed run are another simulator, their chips cut by the kill).
by_box = collections.defaultdict(list)
for r in rows.values():
    if r["uid"] and "/slow-links/" not in r["box"]:
        by_box[r["box"]].append(int(r["uid"][16:], 16))
for box, numbers in by_box.items():
    check(sorted(numbers) == list(range(len(numbers))), f"{box}: the box's chips {sorted(numbers)[:5]}.. against the rows")
check(len(by_box) == 8 * len(stations), f"{len(by_box)} boxes wrote rows")

# The leases: disjoint, together the pool's numbers from its start to its next, and each
# one's spent + skipped + left = leased; skipped only on the killed station, no more than
# its chips in flight.
start, nxt, inc = map(int, open("server-pool.txt").read().split("|"))
leases = [l.rstrip("\n").split("\t") for l in open("server-leases.tsv")]
spans = sorted((int(f), int(p)) for _, _, f, p, _, _ in leases)
covered = start
for f, p in spans:
    check(f == covered, f"leases not back to back at {hex(covered)}: {hex(f)}")
    covered = p
check(covered == nxt, f"the leases end at {hex(covered)}, the pool's next is {hex(nxt)}")
skipped_total = {s: 0 for s in stations}
for lease_id, station, first, past, state, skipped_from in leases:
    first, past, skipped_from = int(first), int(past), int(skipped_from)
    s = station.removeprefix(prefix)
    copy = local[s].execute("SELECT next, state, told FROM station_leases WHERE lease_id = ?", (lease_id,)).fetchone()
    check(copy is not None, f"lease {lease_id} of {station} not in its station file")
    if not copy:
        continue
    spent = [r["serial"] for r in rows.values() if r["serial"] is not None and first <= r["serial"] < past]
    check(all(r["station"] == station for r in rows.values() if r["serial"] is not None and first <= r["serial"] < past),
          f"lease {lease_id}: numbers written by another station")
    left = max(0, past - copy[0]) // inc
    leased = (past - first) // inc
    skipped = leased - len(spent) - left
    check(not spent or max(spent) < copy[0], f"lease {lease_id}: a number spent past the station's next")
    check(skipped >= 0, f"lease {lease_id}: spent {len(spent)} + left {left} > leased {leased}")
    # A block spent by a run's last chip is told at the station's next contact.
    told = copy[1] == state or (state, copy[1], copy[2]) == ("open", "spent", 0)
    check(state in ("open", "spent") and told, f"lease {lease_id}: server {state}, station {copy[1]} (told {copy[2]})")
    skipped_total[s] += skipped
for s, n in skipped_total.items():
    check(n == 0 or (s == killed and n <= 8), f"station {s}: {n} numbers skipped")
if failures:
    print("\n".join(failures[:40]))
    sys.exit(1)
print(f"{len(rows)} rows, {len(serials)} serial numbers, {len(leases)} leases; skipped {skipped_total}")
PY
echo "line at scale: all checks passed"
