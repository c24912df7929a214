#!/usr/bin/env bash
# The line's serial-number file across runs of tavrel200-cli against tavrel200-sim: made
# from the project's start value, moved on before each chip takes a number, never a number
# twice across runs, refused to a second run while one holds it (also by a symbolic or a
# hard link), to a download without --serial-range (the boxes would number chips past it)
# and, when it cannot be written, before the search; a download with ranges moves it past
# them all. A firmware file in the working folder changes nothing.
set -euo pipefail
cli="$(realpath "$1")" sim="$(realpath "$2")"
work="$(mktemp -d)"
sim_pid=""
trap '[[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
head -c 20000 /dev/urandom > app.bin
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    app.bin line.qdx > /dev/null
"$sim" --write-firmware TavrelSCX.FWR --firmware-version V9.9 > /dev/null  # newer than the boxes: would upgrade them
mkdir links
"$sim" --count 4 --link-dir links > sim.out &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready$' sim.out 2>/dev/null && break; sleep 0.05; done
# The next number the file holds: its newest line, as 0x%08X.
next_in() {
    python3 - "$1" <<'PY'
import re, sys
lines = [re.match(r"next=0x([0-9A-F]+) .* seq=(\d+) ", l) for l in open(sys.argv[1]).read().splitlines()]
newest = max((m for m in lines if m), key=lambda m: int(m.group(2)))
print("0x%08X" % int(newest.group(1), 16))
PY
}

for round in 1 2; do
    "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-state sn.txt --record r.csv auto \
        > "run$round.out" 2>&1 || { echo "round $round failed"; cat "run$round.out"; exit 1; }
done
[[ "$(next_in sn.txt)" == "0x00000108" ]] || { echo "next serial: $(cat sn.txt)"; exit 1; }
if grep -q '升级' run1.out; then echo "a firmware file in the folder upgraded the boxes"; exit 1; fi
python3 - <<'PY'
import csv, os
rows = list(csv.DictReader(open("r.csv", newline="", encoding="utf-8")))
serials = [r["serial_number"] for r in rows]
assert len(rows) == 8 and all(r["result"] == "OK" for r in rows), rows
# The project named relative to the working folder, by a path that means it from anywhere.
assert all(r["project"] == os.path.join(os.getcwd(), "line.qdx") for r in rows), [r["project"] for r in rows]
assert sorted(serials) == [f"0x{n:08X}" for n in range(0x100, 0x108)], serials
PY

# A download hands the next number to the programmers, which then number the chips put in
# their sockets by themselves (each from that number) and tell the host none of them: the
# file would stay behind and the next run hand those numbers out again. The run is refused
# before the search and the file left as it is.
set +e; "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-state sn.txt download > dl.out 2>&1; code=$?; set -e
[[ "$code" == 2 ]] && ! grep -q '查找设备' dl.out || { echo "download with a serial-state file: exit $code"; cat dl.out; exit 1; }
[[ "$(next_in sn.txt)" == "0x00000108" ]] || { echo "download with a serial-state file: next serial $(cat sn.txt)"; exit 1; }

# With --serial-range each box gets its own range, and the file moves past all four at once.
"$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-state sn.txt --serial-range 3 download \
    > dl.out 2>&1 || { echo "download with ranges failed"; cat dl.out; exit 1; }
[[ "$(next_in sn.txt)" == "0x00000114" ]] || { echo "download with ranges: next serial $(next_in sn.txt)"; exit 1; }
grep -q 'Channel 4: stand-alone serial numbers from 0x00000111, 3 at most' dl.out \
    || { echo "download with ranges: box 4's range"; cat dl.out; exit 1; }
set +e; "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-range 3 auto > range.out 2>&1; code=$?; set -e
[[ "$code" == 2 ]] || { echo "--serial-range beside auto: exit $code"; cat range.out; exit 1; }

# A second run while one holds the file is refused before it touches a programmer: the
# station's own set-up, not a chip (5).
exec 9< sn.txt
flock 9
set +e; "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-state sn.txt auto > held.out 2>&1; code=$?; set -e
[[ "$code" == 5 ]] && grep -q "in use by another run" held.out || { echo "held file: exit $code"; cat held.out; exit 1; }
if grep -q '查找设备' held.out; then echo "held file: it searched"; exit 1; fi
# ... also when it names the file through a link, symbolic or hard: the lock is the
# file's, not the name's.
ln -s sn.txt line.sn
ln sn.txt hard.sn
set +e; "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-state hard.sn auto > held.out 2>&1; code=$?; set -e
[[ "$code" == 5 ]] && grep -q "in use by another run" held.out || { echo "held file by a hard link: exit $code"; cat held.out; exit 1; }
set +e; "$cli" run --ports "$work/links/ttyVCP*" --project line.qdx --serial-state line.sn auto > held.out 2>&1; code=$?; set -e
[[ "$code" == 5 ]] && grep -q "in use by another run" held.out || { echo "held file by a link: exit $code"; cat held.out; exit 1; }
[[ "$(next_in sn.txt)" == "0x00000114" ]] || { echo "held file by a link: next serial $(cat sn.txt)"; exit 1; }
exec 9<&-
# A file its user may not write is refused before the search: numbers handed out and not
# kept would come again in the next run. Root may write anything, so the run is an
# ordinary user's.
if [[ $(id -u) == 0 ]] && command -v setpriv > /dev/null; then
    mkdir ro && echo 0x00000200 > ro/sn && chown nobody ro/sn && chmod 444 ro/sn && chmod 555 ro
    chmod o+rx "$work" && chmod o+r line.qdx
    for link in links/ttyVCP*; do chown nobody "$(readlink -f "$link")"; done
    set +e; setpriv --reuid=65534 --regid=65534 --clear-groups "$cli" run --ports "$work/links/ttyVCP*" \
        --project line.qdx --serial-state ro/sn auto > ro.out 2>&1; code=$?; set -e
    [[ "$code" == 5 ]] && ! grep -q '查找设备' ro.out || { echo "unreplaceable file: exit $code"; cat ro.out; exit 1; }
fi
echo "serial state: as expected"
