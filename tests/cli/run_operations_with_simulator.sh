#!/usr/bin/env bash
# The operations of tavrel200-cli run that end otherwise than a chip step, against
# tavrel200-sim: upgrade takes every box that asks for or takes the firmware file (older,
# asking, current), one row each, and an interrupt lets it end; offline switches every box, one row each; read-address
# gives its bytes as the result (plain and JSON) and refuses a range it cannot read
# whole; a read-flash row says how the read went, and one out of step saves nothing; a serial-state file for a project
# without serial numbers is a usage error, and a held one is said in the summary; the panel says what a read-flash
# and a read of the data area put into the images.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
ports="$work/links/ttyVCP*"
rows() { python3 -c 'import csv,sys; [print(r["channel"], r["operation"], r["result"], r["message"], r["file"]) for r in csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8"))]' "$1"; }

# upgrade: box 0 and 2 older than the file, box 1 asks for it, box 3 has its version.
"$sim" --write-firmware "$work/fw.FWR" --firmware-version V2.2 > /dev/null
start_sim --box 0 --version V2.0 --box 1 --jq --box 3 --version V2.2
set +e; "$cli" run --ports "$ports" --firmware "$work/fw.FWR" --record "$work/up.csv" --json upgrade \
    > "$work/up.jsonl" 2> "$work/up.err"; code=$?; set -e
[[ "$code" == 0 ]] || { echo "upgrade: expected exit 0, got $code"; cat "$work/up.err"; rows "$work/up.csv"; exit 1; }
python3 - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
rows = list(csv.DictReader(open(f"{work}/up.csv", newline="", encoding="utf-8")))
assert sorted(r["channel"] for r in rows) == ["1", "2", "3", "4"], rows
assert all(r["operation"] == "upgrade" and r["result"] == "OK" and r["message"] == "firmware upgraded to V2.2"
           and r["file"] == f"{work}/fw.FWR" for r in rows), rows
objects = [json.loads(l) for l in open(f"{work}/up.jsonl", encoding="utf-8")]
assert sum(o["type"] == "chip" and o["operation"] == "upgrade" for o in objects) == 4, objects
assert objects[-1]["started"] == 4 and objects[-1]["passed"] == 4, objects[-1]
PY
# An interrupt lets an upgrade under way end (box 1 asked for it at the search), so no box
# is left with half its firmware, and starts none on the other boxes. (Box 3 stays silent:
# the search waits for it, and the interrupt surely comes while it does.)
start_sim --block-ms 100 --box 1 --jq --box 3 --silent
(exec "$cli" run --ports "$ports" --firmware "$work/fw.FWR" --record "$work/upint.csv" upgrade) > "$work/upint.out" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q '开始升级编程器固件' "$work/upint.out" 2>/dev/null && break; sleep 0.02; done
kill -INT "$pid"
set +e; wait "$pid"; code=$?; set -e
[[ "$code" == 130 ]] || { echo "interrupted upgrade: expected exit 130, got $code"; cat "$work/upint.out"; exit 1; }
[[ "$(rows "$work/upint.csv")" == "2 upgrade OK firmware upgraded to V2.2 $work/fw.FWR" ]] \
    || { echo "interrupted upgrade: not the asking box alone, finished"; rows "$work/upint.csv"; exit 1; }

# A box that asked for the firmware and dropped its line while taking it was started: it
# gets its NG row and is not named as left out, whether or not other boxes run beside it.
for count in 1 2; do
    start_sim --count "$count" --box 0 --jq --box 0 --hangup-after 2
    set +e; "$cli" run --ports "$ports" --firmware "$work/fw.FWR" --record "$work/drop$count.csv" upgrade \
        > /dev/null 2> "$work/drop.err"; code=$?; set -e
    [[ "$code" == 1 && "$(rows "$work/drop$count.csv" | grep -c '^1 upgrade NG')" == 1 ]] \
        || { echo "$count box(es), the asking one dropped: exit $code"; cat "$work/drop.err"; rows "$work/drop$count.csv"; exit 1; }
    if grep -q 'ttyVCP0: not used' "$work/drop.err"; then echo "the dropped upgrading box is named as not used"; exit 1; fi
done
# Too few boxes for --expect: nothing more starts, but the upgrade a box asked for at the
# search ends with its row and counts as started; the exit still says too few.
start_sim --count 1 --box 0 --jq --block-ms 20
set +e; "$cli" run --ports "$ports" --firmware "$work/fw.FWR" --record "$work/few.csv" --expect 2 --json upgrade \
    > "$work/few.jsonl" 2> "$work/few.err"; code=$?; set -e
[[ "$code" == 3 && "$(rows "$work/few.csv")" == "1 upgrade OK firmware upgraded to V2.2 $work/fw.FWR" ]] \
    && tail -1 "$work/few.jsonl" | grep -q '"started":1' \
    || { echo "upgrade with too few boxes: exit $code"; cat "$work/few.err"; rows "$work/few.csv"; tail -1 "$work/few.jsonl"; exit 1; }
# An upgrade needs no part or file, and takes none.
set +e; "$cli" run --ports "$ports" --firmware "$work/fw.FWR" --part FG8190Sxx --file "$work/app.bin" upgrade \
    > /dev/null 2> "$work/up.err"; code=$?; set -e
[[ "$code" == 2 ]] || { echo "upgrade with --part: expected exit 2, got $code"; exit 1; }

# offline: every box is switched to stand-alone work, one row each.
start_sim --standalone-interval 60000
"$cli" run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" --record "$work/off.csv" offline > "$work/off.out" 2>&1 \
    || { echo "offline failed"; cat "$work/off.out"; exit 1; }
[[ $(rows "$work/off.csv" | grep -c '^[1-4] offline OK switched to stand-alone programming') == 4 ]] \
    || { echo "offline: not a row per box"; rows "$work/off.csv"; exit 1; }

# offline --follow after a download: each box finishes six chips by itself (some fail)
# and each chip gets exactly one row, as OK or NG; an interrupt ends the following.
start_sim --standalone-interval 40 --standalone-chips 6 --fail-rate 0.3
"$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" download > /dev/null
# The download's restart set the boxes to work by themselves already: a host command takes
# them back (their reports meanwhile go to that run), so the chips followed are the six of
# the offline start's restart alone.
"$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" blank > /dev/null || true
(exec "$cli" run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" --record "$work/fol.csv" --json --follow offline) \
    > "$work/fol.jsonl" 2> "$work/fol.err" &
pid=$!
for _ in $(seq 400); do
    [[ $(grep -c '"operation":"standalone"' "$work/fol.jsonl" 2>/dev/null) -ge 24 ]] && break; sleep 0.05
done
sleep 0.5  # a seventh chip would show now
kill -INT "$pid"
set +e; wait "$pid"; code=$?; set -e
[[ "$code" == 130 ]] || { echo "offline --follow: expected exit 130, got $code"; cat "$work/fol.err"; exit 1; }
python3 - "$work" <<'PY'
import collections, csv, json, sys
work = sys.argv[1]
rows = list(csv.DictReader(open(f"{work}/fol.csv", newline="", encoding="utf-8")))
chips = [r for r in rows if r["operation"] == "standalone"]
assert collections.Counter(r["channel"] for r in chips) == {c: 6 for c in "1234"}, rows
assert {r["result"] for r in chips} == {"OK", "NG"}, chips
assert all((r["result"] == "OK") == (r["outcome"] == "passed") for r in chips), chips
objects = [json.loads(l) for l in open(f"{work}/fol.jsonl", encoding="utf-8")]
assert sum(o["type"] == "chip" and o["operation"] == "standalone" for o in objects) == 24, objects
summary = objects[-1]
assert summary["ok"] == sum(r["result"] == "OK" for r in rows) and summary["ng"] == sum(r["result"] == "NG" for r in rows), summary
PY
# Every box followed gone: the following ends by itself, said, and the run fails.
start_sim --standalone-interval 40
(exec "$cli" run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" --record "$work/gone.csv" --follow offline) \
    > "$work/gone.out" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q 'Programmer gone\|Total OK Number' "$work/gone.out" 2>/dev/null && break; sleep 0.05; done
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
set +e; wait "$pid"; code=$?; set -e
[[ "$code" == 1 ]] || { echo "offline --follow, boxes gone: expected exit 1, got $code"; cat "$work/gone.out"; exit 1; }
grep -q 'every programmer followed has gone' "$work/gone.out" && [[ $(grep -c 'Programmer gone' "$work/gone.out") == 4 ]] \
    || { echo "offline --follow: the boxes' going not said"; cat "$work/gone.out"; exit 1; }

# read-address after programming: the bytes are the result, on standard output with -q
# and in the chip object with --json; a read-flash row says the read went well and that
# the image is now the read-back, no longer the file.
start_sim
"$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" auto > /dev/null
"$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" read-address 0x08000010 32 > "$work/ra.out"
expected="$(od -An -tx1 -v -j16 -N32 "$work/app.bin" | tr -d ' \n' | tr a-f A-F)"
[[ "$(grep -c $'\tread-address\tOK\tread 32 bytes at 0x08000010' "$work/ra.out")" == 1 ]] \
    && [[ "$(awk -F'\t' '$2 ~ /^0x0800001/ || $2 == "0x08000020" {print $3}' "$work/ra.out" | tr -d ' \n')" == "$expected" ]] \
    || { echo "read-address -q: not the chip's bytes"; cat "$work/ra.out"; echo "expected $expected"; exit 1; }
"$cli" run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" --json read-address 0x08000010 32 > "$work/ra.jsonl"
grep '"type":"chip"' "$work/ra.jsonl" | grep -q "\"address\":\"0x08000010\",.*\"data\":\"$expected\"" \
    || { echo "read-address --json: no data"; cat "$work/ra.jsonl"; exit 1; }
for bad in "0x08000010 20" "0x08000010 8192" "0x08000008 16"; do
    set +e; "$cli" run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" read-address $bad \
        > "$work/ra.out" 2> "$work/ra.err"; code=$?; set -e
    [[ "$code" == 2 && ! -s "$work/ra.out" ]] || { echo "read-address $bad: exit $code"; cat "$work/ra.err"; exit 1; }
done
"$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" --record "$work/rf.csv" read-flash "$work/rf.bin" > /dev/null
[[ "$(rows "$work/rf.csv")" == "1 read-flash OK Main Flash读取成功！ Read back from channel 1 at "* ]] \
    || { echo "read-flash row: $(rows "$work/rf.csv")"; exit 1; }
# The panel says the image now holds what was read, with the sums of what the chip holds:
# after auto, the file's own sums; a read of the data area says its range and sums.
"$cli" run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" read-flash "$work/rf2.bin" > "$work/rf2.out"
loaded="$(grep -m1 -o 'Code Flash CRC/ACC CheckSum = 0x[0-9A-F]*/0x[0-9A-F]*' "$work/rf2.out" | sed 's/.*= //')"
grep -q "Image now holds the Main Flash read from channel 1 at .*, CRC/ACC $loaded, no longer app.bin\.\$" "$work/rf2.out" \
    || { echo "read-flash panel: no read-back line with the sums $loaded"; cat "$work/rf2.out"; exit 1; }
"$cli" run --ports "$ports" --part SC32F5232JV1G --file "$work/app.bin" read-nvm > "$work/rn.out"
[[ "$(grep -c 'NVM CRC/ACC CheckSum = ' "$work/rn.out")" -ge 2 ]] \
    || { echo "read-nvm panel: the data area read is not said"; cat "$work/rn.out"; exit 1; }
# Replies duplicated 30 ms late, inside the read: no image shifted by a block is saved,
# and the exit says the read failed.
start_sim --count 1 --late-duplicate --block-ms 5
"$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" auto > /dev/null 2>&1 || true
set +e; "$cli" -q run --ports "$ports" --part FG8190Sxx --file "$work/app.bin" --record "$work/rfd.csv" read-flash "$work/rfd.bin" \
    > /dev/null 2> "$work/rfd.err"; code=$?; set -e
[[ "$code" == 1 && ! -e "$work/rfd.bin" ]] && rows "$work/rfd.csv" | grep -q '^1 read-flash NG Line out of step' \
    || { echo "read-flash with duplicates: exit $code, file $(ls "$work/rfd.bin" 2>&1)"; rows "$work/rfd.csv"; exit 1; }

# Serial numbers kept for a project that gives none: a usage error before any search.
"$cli" project create --part FG8190Sxx "$work/app.bin" "$work/nosn.qdx" > /dev/null
set +e; "$cli" run --ports "$ports" --project "$work/nosn.qdx" --serial-state "$work/sn.txt" --json auto \
    > "$work/sn.jsonl" 2> "$work/sn.err"; code=$?; set -e
[[ "$code" == 2 && ! -e "$work/sn.txt" ]] || { echo "--serial-state without serial numbers: exit $code"; exit 1; }
if grep -q '查找设备' "$work/sn.jsonl"; then echo "--serial-state without serial numbers: it searched"; exit 1; fi
# A held one ends the run before the search, and the summary says why.
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 "$work/app.bin" "$work/sn.qdx" > /dev/null
: > "$work/sn.txt"; exec 9< "$work/sn.txt"; flock 9
set +e; "$cli" run --ports "$ports" --project "$work/sn.qdx" --serial-state "$work/sn.txt" --json auto \
    > "$work/sn.jsonl" 2> /dev/null; code=$?; set -e
exec 9<&-
[[ "$code" == 5 ]] && tail -1 "$work/sn.jsonl" | grep -q '"error":"serial state .*in use by another run"' \
    || { echo "held serial state: exit $code, summary $(tail -1 "$work/sn.jsonl")"; exit 1; }
echo "operations: as expected"
