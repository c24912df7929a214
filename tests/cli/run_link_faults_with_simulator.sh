#!/usr/bin/env bash
# The line under tavrel200-cli run, against tavrel200-sim on pseudo-terminals: a box that
# answers the search late (2.5 s) is still used; a box whose line drops in the middle of
# its chip ends that chip at once with no verdict (NG, no status, "programmer gone"), not
# as a time-out, and the run does not exit 0.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
run() { "$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" "$@"; }

start_sim --box 2 --handshake-ms 2500
set +e; run --expect 4 --json blank > "$work/late.jsonl" 2> "$work/late.err"; code=$?; set -e
[[ "$code" == 0 ]] || { echo "a box answering after 2.5 s: expected exit 0, got $code"; cat "$work/late.err"; exit 1; }
python3 - "$work/late.jsonl" <<'PY'
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
chips = sorted(o["channel"] for o in objects if o["type"] == "chip" and o["result"] == "OK")
assert chips == [1, 2, 3, 4], chips
PY

start_sim --box 1 --hangup-after 4
set +e; run --record "$work/gone.csv" --json auto > "$work/gone.jsonl" 2> "$work/gone.err"; code=$?; set -e
[[ "$code" == 1 ]] || { echo "a box gone mid-chip: expected exit 1, got $code"; cat "$work/gone.err"; exit 1; }
python3 - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
rows = {r["channel"]: r for r in csv.DictReader(open(f"{work}/gone.csv", newline="", encoding="utf-8"))}
assert sorted(rows) == ["1", "2", "3", "4"], rows.keys()
gone = rows["2"]
assert gone["result"] == "NG" and gone["status"] == "" and gone["outcome"] == "programmer gone", gone
assert gone["message"].startswith("Programmer gone: ") and gone["message"].endswith(" hung up."), gone["message"]
assert float(gone["elapsed_s"]) < 5, gone["elapsed_s"]  # ended with the line, not by a time-out
for other in "134":
    assert rows[other]["result"] == "OK" and rows[other]["outcome"] == "passed", rows[other]
summary = [json.loads(l) for l in open(f"{work}/gone.jsonl", encoding="utf-8")][-1]
assert summary["type"] == "summary", summary
assert (summary["passed"], summary["failed"], summary["timedOut"], summary["abandoned"]) == (3, 0, 0, 1), summary
assert summary["exitCode"] == 1, summary
PY
echo "ok"
