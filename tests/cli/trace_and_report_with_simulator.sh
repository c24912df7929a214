#!/usr/bin/env bash
# tavrel200-cli trace and report on the rows real runs wrote: two stations' runs against
# tavrel200-sim (a new chip in each socket per run, UIDs read, numbers from a serial-state
# file, one box failing its chips); a chip traced by its serial number as the rows print it,
# in decimal, and by its UID in lower case gives back the run's own chip object; report
# --by box counts what the runs said; the exit codes of an unknown chip, a database that is
# not there or unreachable, and bad words.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
"$cli" project create --part FG8190Sxx --set CheckBoxSN=1 --set SNEdit1=0x100 --set AddrEdit=0x0800F000 \
    "$work/app.bin" "$work/sn.qdx" > /dev/null
db="sqlite:$work/station.sqlite"
expect_code() { [[ "$2" == "$1" ]] || { echo "$3: expected exit $1, got $2"; cat "$work/err"; exit 1; }; }

start_sim --seed 7 --new-chip-after-auto --box 2 --status 71
for station in S1 S2; do
    set +e
    "$cli" run --ports "$work/links/ttyVCP*" --project "$work/sn.qdx" --serial-state "$work/line.sn" --db "$db" \
        --station "$station" --read-uid --json auto > "$work/$station.jsonl" 2> "$work/err"
    code=$?
    set -e
    expect_code 1 "$code" "run on $station (box 2 fails its chips)"
done
cat "$work/S1.jsonl" "$work/S2.jsonl" > "$work/runs.jsonl"

# A passing chip of the second run, by the three names it goes by.
read -r serial decimal uid < <(python3 - "$work/S2.jsonl" <<'PY'
import json, sys
chip = next(c for c in map(json.loads, open(sys.argv[1], encoding="utf-8"))
            if c["type"] == "chip" and c["result"] == "OK")
print(chip["serialNumber"], int(chip["serialNumber"], 16), chip["chipUid"].lower())
PY
)
for name in "$serial" "$decimal" "$uid"; do
    "$cli" trace --db "$db" --json "$name" > "$work/trace.jsonl" 2> "$work/err" || { cat "$work/err"; exit 1; }
    "$cli" trace --db "$db" "$name" > "$work/trace.txt" 2> "$work/err" || { cat "$work/err"; exit 1; }
    python3 - "$work" "$name" <<'PY'
import json, sys
work, name = sys.argv[1], sys.argv[2]
runs = [c for c in map(json.loads, open(f"{work}/runs.jsonl", encoding="utf-8")) if c["type"] == "chip"]
traced = [json.loads(l) for l in open(f"{work}/trace.jsonl", encoding="utf-8")]
assert len(traced) == 1, (name, traced)
mine = [c for c in runs if c["rowId"] == traced[0]["rowId"]]
assert mine == traced, (name, mine, traced)   # every key and value the run said
assert traced[0]["station"] == "S2" and traced[0]["result"] == "OK", traced
lines = open(f"{work}/trace.txt", encoding="utf-8").read().splitlines()
header, row = lines[0].split("\t"), lines[1].split("\t")
assert len(lines) == 2 and len(row) == len(header), lines
fields = dict(zip(header, row))
chip = traced[0]
assert fields["time"] == chip["time"] and fields["serial_number"] == chip["serialNumber"], fields
assert fields["chip_uid"] == chip["chipUid"] and fields["box"] == chip["box"], fields
assert fields["station"] == "S2" and fields["result"] == "OK" and fields["lot"] == "-", fields
PY
done

# report --by box: each box's chips, passed and failed as the runs' chip objects say.
"$cli" report --db "$db" --by box --csv > "$work/report.csv" 2> "$work/err" || { cat "$work/err"; exit 1; }
"$cli" report --db "$db" --by box > "$work/report.txt" 2> "$work/err" || { cat "$work/err"; exit 1; }
python3 - "$work" <<'PY'
import collections, csv, json, sys
work = sys.argv[1]
runs = [c for c in map(json.loads, open(f"{work}/runs.jsonl", encoding="utf-8")) if c["type"] == "chip"]
expected = collections.defaultdict(lambda: [0, 0, 0])
for c in runs:
    counts = expected[c["box"]]
    counts[0] += 1
    counts[1 if c["outcome"] == "passed" else 2] += 1
with open(f"{work}/report.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
got = {r["box"]: [int(r["chips"]), int(r["passed"]), int(r["failed"])] for r in rows}
assert got == dict(expected), (got, dict(expected))
assert len(got) == 4 and sum(v[0] for v in got.values()) == 8, got
failing = next(r for r in rows if r["box"].endswith("ttyVCP2"))
assert (failing["top1_status"], failing["top1_count"], failing["yield_percent"]) == ("71", "2", "0.0"), failing
text = open(f"{work}/report.txt", encoding="utf-8").read().splitlines()
assert text[0].split()[:4] == ["box", "chips", "passed", "failed"] and len(text) == 5, text
PY

# What is said, and the exit codes.
set +e
"$cli" trace --db "$db" 0x7FFFFFF0 > /dev/null 2> "$work/err"; code=$?
expect_code 1 "$code" "an unknown chip"
grep -q "no chip with serial number 0x7FFFFFF0" "$work/err" || { cat "$work/err"; exit 1; }
"$cli" trace --db "$work/none.sqlite" 0x100 > /dev/null 2> "$work/err"; code=$?
expect_code 5 "$code" "a station file that is not there"
[[ ! -e "$work/none.sqlite" ]] || { echo "trace made a database file"; exit 1; }
"$cli" report --db "postgresql:///postgres?host=$work/no-server&user=tavrel" > /dev/null 2> "$work/err"; code=$?
expect_code 5 "$code" "an unreachable server"
grep -q "Line database unreachable" "$work/err" || { cat "$work/err"; exit 1; }
for words in "trace --db $db 0xZZ" "trace --db none 0x100" "report --db $db --by shift" "report --db $db --by day --by day" \
             "report --db $db --since 2026-12-15T10:00" "report --db $db --json --csv"; do
    # shellcheck disable=SC2086
    "$cli" $words > /dev/null 2> "$work/err"; code=$?
    expect_code 2 "$code" "$words"
done
set -e
echo "trace and report: all checks passed"
