#!/usr/bin/env bash
# The station's database file on a disk that fills up in the middle of a run (a 1 MiB tmpfs
# in a mount namespace of the test's own, a filler file written until the disk refuses):
#   - full after the chips took their numbers: every chip's row is refused, each chip
#     named on standard error, the summary says the record failed and the run exits 1;
#   - full before the chips take their serial numbers: no chip is programmed with a
#     number its station file could not keep (refused, status 71, with why);
#   - space back: the next runs pass, and no serial number was given twice, counting the
#     chips whose rows were lost (they hold their numbers all the same).
# Needs a mount namespace (root, or unprivileged user namespaces); skipped (77) without.
set -euo pipefail
if [[ -z "${TAVREL_OWN_MOUNTS:-}" ]]; then
    if [[ "$(id -u)" == 0 ]]; then ns=(unshare --mount); else ns=(unshare --user --map-root-user --mount); fi
    "${ns[@]}" true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }
    TAVREL_OWN_MOUNTS=1 exec "${ns[@]}" bash "$0" "$@"
fi
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 4096 /dev/urandom > "$work/app.bin"
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    "$work/app.bin" "$work/line.qdx" > /dev/null 2>&1
mkdir "$work/disk"
mount -t tmpfs -o size=1m tmpfs "$work/disk"
trap 'umount "$work/disk" 2>/dev/null || true; cleanup' EXIT
run() { exec "$cli" run --ports "$work/links/ttyVCP*" --project "$work/line.qdx" --db "sqlite:$work/disk/station.sqlite" \
            --serial-pool line --serial-block 16 --json auto; }
fill_disk() {  # whole pages first, then the last bytes
    dd if=/dev/zero of="$work/disk/filler" bs=4k 2> /dev/null || true
    dd if=/dev/zero of="$work/disk/filler-rest" bs=1 2> /dev/null || true
}
# Starts a run in the background, fills the disk once each of the four channels has said
# $1, waits for it.
# The disk is filled but for 128 KiB first, so the last of it goes at once; and the run
# finds no log file left over (its pages would be written again, needing no new space).
run_filling_at() {
    [[ ! -e "$work/disk/station.sqlite-wal" ]] || { echo "a log file was left over"; exit 1; }
    local free; free=$(df --output=avail -k "$work/disk" | tail -1)
    dd if=/dev/zero of="$work/disk/filler-most" bs=4k count=$(( (free - 128) / 4 )) 2> /dev/null
    run > "$work/$2.jsonl" 2> "$work/$2.err" &
    local pid=$!
    for _ in $(seq 1000); do [[ "$(grep -c "$1" "$work/$2.jsonl" 2>/dev/null)" -ge 4 ]] && break; sleep 0.01; done
    fill_disk
    set +e; wait "$pid"; echo $? > "$work/$2.code"; set -e
}

runs_whole() { start_sim; (run > "$work/$1.jsonl" 2> "$work/$1.err") || { cat "$work/$1.err"; exit 1; }; }
runs_whole before
# Every chip programmed (its number kept), still to be verified when the disk fills.
start_sim --block-ms 400
run_filling_at '开始Mian Flash数据校验' rows-lost
rm -f "$work/disk/filler"*
runs_whole space-back  # and its end takes the log file the full disk left
# Every box still before its program step when the disk fills.
start_sim --block-ms 400
run_filling_at '芯片查空' numbers-refused
rm -f "$work/disk/filler"*
runs_whole after

python3 - "$work" <<'PY'
import collections, json, re, sqlite3, sys
work = sys.argv[1]
def objects(name):
    return [json.loads(l) for l in open(f"{work}/{name}.jsonl", encoding="utf-8")]
def chips(name):
    return [o for o in objects(name) if o["type"] == "chip"]
def summary(name):
    return objects(name)[-1]
stored = {r[0]: r for r in sqlite3.connect(f"{work}/disk/station.sqlite").execute(
    "SELECT row_id, channel, result, serial_number FROM chips")}

# Rows lost to the full disk: the run fails, and names each chip whose row is not stored.
lost = [c for c in chips("rows-lost") if c["rowId"] not in stored]
assert open(f"{work}/rows-lost.code").read().strip() == "1"
assert len(lost) == 4 and all(c["result"] == "OK" for c in lost), lost
err = open(f"{work}/rows-lost.err", encoding="utf-8").read()
named = sorted(int(n) for n in re.findall(r"cannot store a row for channel (\d+) in .*full", err))
assert named == sorted(c["channel"] for c in lost), (named, err)
s = summary("rows-lost")
assert s["recordOk"] is False and "full" in s["recordError"] and s["exitCode"] == 1, s

# No number could be kept: no chip was programmed with one.
assert open(f"{work}/numbers-refused.code").read().strip() == "1"
refused = chips("numbers-refused")
assert len(refused) == 4 and all(c["result"] == "NG" and c["status"] == 71 and c["serialNumber"] is None
                                  and "cannot keep the serial number" in c["message"] for c in refused), refused
assert summary("numbers-refused")["passed"] == 0

# Space back: every chip that passed holds its own number, stored row or not.
after = chips("after")
assert len(after) == 4 and all(c["result"] == "OK" for c in after), after
numbers = [int(c["serialNumber"], 16) for name in ("before", "rows-lost", "space-back", "after") for c in chips(name)
           if c["result"] == "OK"]
assert len(numbers) == 16, numbers
repeated = [n for n, k in collections.Counter(numbers).items() if k > 1]
assert not repeated, [hex(n) for n in repeated]
PY
echo "station disk full: all checks passed"
