#!/usr/bin/env bash
# tavrel200-cli run --read-uid against tavrel200-sim putting a new chip in every socket
# after each automatic run: over two runs every row names the UID of the chip it
# programmed (as the simulator's seed makes them), all of them different, in the CSV and
# the JSON lines alike. A UID that cannot be read fails its chip with why, in its one row;
# --read-uid beside another operation is a usage error before anything is written.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"

run_auto() {  # run_auto NAME [more run options]: the exit code in $code
    local name="$1"; shift
    set +e
    "$cli" run --ports "$work/links/ttyVCP*" --record "$work/$name.csv" --json --part FG8190Sxx \
        --file "$work/app.bin" "$@" auto > "$work/$name.jsonl" 2> "$work/$name.err"
    code=$?
    set -e
}

start_sim --seed 7 --new-chip-after-auto
for round in 1 2; do
    run_auto chips --read-uid
    [[ "$code" == 0 ]] || { echo "round $round: expected exit 0, got $code"; cat "$work/chips.err"; exit 1; }
    cp "$work/chips.jsonl" "$work/round$round.jsonl"
done

start_sim --box 1 --uid-bytes 5 --box 2 --uid-status 11
run_auto faulty --read-uid
[[ "$code" == 1 ]] || { echo "faulty UIDs: expected exit 1, got $code"; cat "$work/faulty.err"; exit 1; }

set +e
"$cli" run --ports "$work/links/ttyVCP*" --record "$work/refused.csv" --part FG8190Sxx --file "$work/app.bin" \
    --read-uid verify 2> "$work/refused.err"
code=$?
set -e
[[ "$code" == 2 ]] || { echo "--read-uid with verify: expected exit 2, got $code"; exit 1; }
grep -q -- "--read-uid is for auto only" "$work/refused.err" || { cat "$work/refused.err"; exit 1; }
[[ ! -e "$work/refused.csv" ]] || { echo "a refused run wrote its record"; exit 1; }

python3 - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
M = (1 << 64) - 1

def uid(seed, box, chip):
    # The simulator's chips: six bytes drawn from the seed (SplitMix64), the box, a zero,
    # and the chip's number, big-endian.
    z = (seed + 0x9E3779B97F4A7C15) & M
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    z ^= z >> 31
    return "".join(f"{(z >> (8 * (5 - i))) & 0xFF:02X}" for i in range(6)) + f"{box:02X}00{chip:08X}"

with open(f"{work}/chips.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
assert len(rows) == 8, f"{len(rows)} rows"
for round_, rows_of_run in ((1, rows[:4]), (2, rows[4:])):
    by_channel = {int(r["channel"]): r for r in rows_of_run}
    assert sorted(by_channel) == [1, 2, 3, 4], by_channel.keys()
    with open(f"{work}/round{round_}.jsonl", encoding="utf-8") as f:
        chips = {o["channel"]: o for o in map(json.loads, f) if o["type"] == "chip"}
    for channel, r in by_channel.items():
        expected = uid(7, channel - 1, round_ - 1)
        assert r["result"] == "OK" and r["outcome"] == "passed", r
        assert r["chip_uid"] == expected, (round_, channel, r["chip_uid"], expected)
        assert chips[channel]["chipUid"] == expected, chips[channel]
uids = [r["chip_uid"] for r in rows]
assert len(set(uids)) == 8, uids

with open(f"{work}/faulty.csv", newline="", encoding="utf-8") as f:
    faulty = {int(r["channel"]): r for r in csv.DictReader(f)}
assert len(faulty) == 4, faulty
assert faulty[2]["result"] == "NG" and faulty[2]["outcome"] == "failed", faulty[2]
assert faulty[2]["message"] == "Chip UID not read: the reply carried 5 bytes instead of 12", faulty[2]
assert faulty[3]["message"] == "Chip UID not read: 芯片没有响应！" and faulty[3]["status"] == "11", faulty[3]
for channel in (2, 3):
    assert faulty[channel]["chip_uid"] == "", faulty[channel]
for channel in (1, 4):
    assert faulty[channel]["outcome"] == "passed" and faulty[channel]["chip_uid"] == uid(1, channel - 1, 0), faulty[channel]
with open(f"{work}/faulty.jsonl", encoding="utf-8") as f:
    objects = [json.loads(line) for line in f]
chips = {o["channel"]: o for o in objects if o["type"] == "chip"}
assert len([o for o in objects if o["type"] == "chip"]) == 4
assert chips[2]["chipUid"] is None and chips[3]["chipUid"] is None, chips
summary = objects[-1]
assert (summary["passed"], summary["failed"], summary["exitCode"]) == (2, 2, 1), summary
print("chip UIDs: all checks passed")
PY
