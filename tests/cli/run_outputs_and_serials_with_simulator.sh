#!/usr/bin/env bash
# What tavrel200-cli run promises a line system beyond the chips, against tavrel200-sim:
# JSON lines that cannot be written fail the run; --offset is refused where it cannot
# apply; a read-flash OUTPUT that cannot be written is said in the summary; a verify's rows
# name the number its chip holds and no number is handed out twice; a port held open
# exclusively without a lock file is said to be. Each case is checked and named; the
# script fails when any does.
set -uo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
failed=0
fault() { echo "FAILED: $*"; failed=1; }
run() { "$cli" run --ports "$work/links/ttyVCP*" "$@"; }

start_sim --count 2

# --json onto a full disk: every line lost, so the run cannot say it went well.
run --part FG8190Sxx --file "$work/app.bin" --json blank > /dev/full 2> "$work/full.err"
code=$?
[[ "$code" != 0 ]] || fault "--json to a full standard output exits 0"

# --offset places a BIN file only; for a HEX file it would be passed over.
"$cli" convert --part FG8190Sxx "$work/app.bin" "$work/app.hex" > /dev/null
"$cli" convert --part FG8190Sxx --offset 0x08004000 "$work/app.hex" "$work/out.bin" > /dev/null 2>&1
code=$?
[[ "$code" == 2 ]] || fault "convert --offset with a HEX input: exit $code, the offset passed over"

# read-flash into a folder that is not there: refused by the station's set-up (5), and the
# summary says why.
run --part FG8190Sxx --file "$work/app.bin" --json read-flash "$work/no-such-folder/out.bin" \
    > "$work/rf.jsonl" 2> "$work/rf.err"
code=$?
python3 - "$work/rf.jsonl" "$code" <<'PY' || fault "read-flash to a missing folder: the summary does not say why it failed"
import json, sys
summary = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")][-1]
assert int(sys.argv[2]) == 5 and summary["exitCode"] == 5, summary
assert summary["error"] or summary["failed"], summary
PY

# Each chip holds the number its row names: a verify after the first auto reads it back
# from the chip (and compares the image around it). Numbers are never handed out twice.
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x08000FFE \
    "$work/app.bin" "$work/line.qdx" > /dev/null
for operation in auto verify auto; do
    run --project "$work/line.qdx" --serial-state "$work/sn" --record "$work/v.csv" "$operation" > /dev/null 2>&1 \
        || fault "$operation on two boxes failed"
done
python3 - "$work/v.csv" <<'PY' || fault "serial numbers in the rows: a verify reads another, or a number repeats"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))
given = [r["serial_number"] for r in rows if r["operation"] == "auto"]
assert len(rows) == 6 and all(r["result"] == "OK" for r in rows), rows
first = {r["channel"]: r["serial_number"] for r in rows[:2]}
assert {r["channel"]: r["serial_number"] for r in rows[2:4]} == first, rows
assert len(given) == 4 and "" not in given and len(set(given)) == 4, given
PY

# A port another program holds open exclusively (TIOCEXCL, no lock file: ModemManager
# probing a new ttyACM does this) is said to be so when a run opens it, with the programs
# that have it open as far as this user may see them. (The listing asks without opening a
# port, which would raise its modem lines, so it cannot tell.) The kernel lets root past
# TIOCEXCL, so the runs are an ordinary user's; as root the holder is named.
if [[ $(id -u) == 0 ]] && command -v setpriv > /dev/null; then
    device="$(readlink -f "$work/links/ttyVCP0")"
    chown nobody "$device"; chmod o+rx "$work"; chmod o+r "$work/app.bin"
    python3 -c '
import fcntl, os, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
print("held", flush=True)
time.sleep(5)' "$device" > "$work/held" & holder=$!
    for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.02; done
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    as_user "$cli" run --db none --ports "$device" --part FG8190Sxx --file "$work/app.bin" blank > /dev/null 2> "$work/held.err"
    grep -q "held open exclusively by another program (not one this user may see)" "$work/held.err" \
        || fault "run: a port held open exclusively is not said to be: $(grep 'not used' "$work/held.err")"
    kill "$holder"; wait "$holder" 2>/dev/null
fi

exit "$failed"
