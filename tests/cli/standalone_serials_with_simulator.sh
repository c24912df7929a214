#!/usr/bin/env bash
# download --serial-range --follow against tavrel200-sim with a pool in the station's file:
# each box's range is spent from the leased block, and each chip a box finishes by itself
# gets a row naming the number the box wrote into it (inferred by the host from the box's
# range and the chips it passed, serial_inferred 1), checked against the numbers the
# simulator read back from each chip; a failed chip names none. Each chip's elapsed time is
# its own, not the wait for it since the boxes started working by themselves.
set -euo pipefail
cli="$(realpath "$1")" sim="$(realpath "$2")"
work="$(mktemp -d)"
sim_pid="" run_pid=""
trap 'for p in $run_pid $sim_pid; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; [[ -n "${KEEP:-}" ]] && echo "kept $work" || rm -rf "$work"' EXIT
cd "$work"
head -c 20000 /dev/urandom > app.bin
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set GainEdit=3 \
    --set AddrEdit=0x0800F000 app.bin line.qdx > /dev/null
mkdir links
# Chips come 1.2 s apart, each taking some 0.2 s; about a third fail.
"$sim" --count 3 --seed 7 --link-dir links --block-ms 10 --standalone-interval 1200 --standalone-chips 5 \
    --fail-rate 0.35 --standalone-log > sim.out &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready$' sim.out 2>/dev/null && break; sleep 0.05; done

# In a subshell of its own, so that the interrupt below reaches it (a background job
# of a script ignores SIGINT otherwise).
(exec "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --db sqlite:station.sqlite --serial-pool line \
    --serial-block 64 --serial-range 6 --record rows.csv --json --follow download) > run.jsonl 2> run.err &
run_pid=$!
for _ in $(seq 600); do
    [[ $(grep -c '"operation":"standalone"' run.jsonl 2>/dev/null) -ge 15 ]] && break; sleep 0.05
done
sleep 0.3
kill -INT "$run_pid"
set +e; wait "$run_pid"; code=$?; set -e
run_pid=""
[[ "$code" == 130 ]] || { echo "download --follow: expected exit 130, got $code"; cat run.err; exit 1; }
kill -INT "$sim_pid"; wait "$sim_pid" || true; sim_pid=""

python3 - <<'PY'
import csv, json, re, sqlite3
rows = list(csv.DictReader(open("rows.csv", newline="", encoding="utf-8")))
chips = [r for r in rows if r["operation"] == "standalone"]
assert len(chips) == 15, rows
log = {}
for line in open("sim.out"):
    m = re.match(r"standalone box=(\d) status=(\d+) serial=(\S+)", line)
    if m: log.setdefault(int(m[1]) + 1, []).append((int(m[2]), None if m[3] == "none" else int(m[3])))
assert any(s is None for box in log.values() for _, s in box), log  # some failed: the test covers them
for channel in (1, 2, 3):
    ours = [r for r in chips if r["channel"] == str(channel)]
    theirs = log[channel]
    assert len(ours) == len(theirs) == 5, (channel, ours, theirs)
    for row, (status, serial) in zip(ours, theirs):
        assert (row["result"] == "OK") == (status == 6), (row, status)
        if serial is None:
            assert row["serial_number"] == "" and row["serial_inferred"] == "", row
        else:
            assert row["serial_number"] == "0x%08X" % serial and row["serial_inferred"] == "1", (row, serial)
        assert float(row["elapsed_s"]) < 0.6, row  # its own time, not the 1.2 s wait before it
    numbers = [s for _, s in theirs if s is not None]
    first = 0x100 + (channel - 1) * 6 * 3
    assert numbers == list(range(first, first + 3 * len(numbers), 3)), (channel, numbers)
objects = [json.loads(l) for l in open("run.jsonl", encoding="utf-8")]
inferred = [o for o in objects if o.get("type") == "chip" and o["operation"] == "standalone"]
assert all(o["serialInferred"] == (o["serialNumber"] is not None) for o in inferred), inferred
db = sqlite3.connect("station.sqlite")
assert db.execute("SELECT count(*) FROM chips WHERE serial_inferred = 1").fetchone()[0] == \
    sum(r["serial_inferred"] == "1" for r in chips)
# The three ranges were spent from the block as the download started.
assert db.execute("SELECT first_number, next FROM station_leases").fetchall() == [(0x100, 0x100 + 3 * 6 * 3)]
PY
echo "stand-alone serial numbers: all checks passed"
