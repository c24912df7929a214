#!/usr/bin/env bash
# Production records of tavrel200-cli run against tavrel200-sim: four boxes, one failing
# with a status and one silent. The CSV holds one row per chip with the right results,
# a second run appends under the one header, and Python's csv and json readers take the
# files as they are.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"

# Fresh boxes each round: the silent one stays silent only after answering the search.
for round in 1 2; do
    start_sim --box 1 --status 71 --box 2 --silent-after 1
    set +e
    "$cli" run --ports "$work/links/ttyVCP*" --record "$work/chips.csv" --json --station "L3, S$round" \
        --operator "Zoë \"Z\"" --lot "WO-$round" \
        --part FG8190Sxx --file "$work/app.bin" auto > "$work/run$round.jsonl" 2> "$work/run$round.err"
    code=$?
    set -e
    [[ "$code" == 1 ]] || { echo "round $round: expected exit 1, got $code"; cat "$work/run$round.err"; exit 1; }
done

python3 - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
with open(f"{work}/chips.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
assert len(rows) == 8, f"{len(rows)} rows"
with open(f"{work}/chips.csv", encoding="utf-8") as f:
    assert f.read().count("time,channel,port") == 1, "header written twice"
for first, rows_of_run in ((0, rows[:4]), (4, rows[4:])):
    by_channel = {r["channel"]: r for r in rows_of_run}
    assert set(by_channel) == {"1", "2", "3", "4"}, by_channel.keys()
    assert by_channel["1"]["result"] == "OK" and by_channel["1"]["status"] == "0"
    assert by_channel["2"]["result"] == "NG" and by_channel["2"]["status"] == "71"
    assert by_channel["2"]["message"] == "写序列好数据错误！", by_channel["2"]["message"]
    assert by_channel["3"]["result"] == "NG" and by_channel["3"]["status"] == ""
    assert by_channel["3"]["message"] == "芯片 3 ：操作超时！", by_channel["3"]["message"]
    assert by_channel["4"]["result"] == "OK"
    outcomes = [by_channel[c]["outcome"] for c in "1234"]
    assert outcomes == ["passed", "failed", "timed out", "passed"], outcomes
    for r in rows_of_run:
        assert r["part"] == "FG8190Sxx" and r["operation"] == "auto" and r["file"] == "app.bin"
        assert r["file_checksum"].startswith("0x") and len(r["file_checksum"]) == 10
        run = 1 + first // 4
        assert (r["station"], r["operator"], r["lot"]) == (f"L3, S{run}", 'Zoë "Z"', f"WO-{run}"), r
        assert r["box"] == r["port"] and r["box_identity"].startswith("Tavrel200KCP"), r
        assert r["project"] == "" and r["chip_uid"] == "" and r["serial_inferred"] == "", r
    assert len({r["run_id"] for r in rows_of_run}) == 1, rows_of_run
assert len({r["row_id"] for r in rows}) == 8, "a row id given twice"
assert rows[0]["run_id"] != rows[4]["run_id"], "two runs with one id"
for round_ in (1, 2):
    with open(f"{work}/run{round_}.jsonl", encoding="utf-8") as f:
        objects = [json.loads(line) for line in f]
    summary = objects[-1]
    chips = {o["channel"]: o for o in objects if o["type"] == "chip"}
    assert [chips[c]["outcome"] for c in (1, 2, 3, 4)] == ["passed", "failed", "timed out", "passed"], chips
    assert summary["type"] == "summary" and summary["exitCode"] == 1, summary
    assert (summary["started"], summary["passed"], summary["failed"], summary["timedOut"]) == (4, 2, 1, 1), summary
    chips = [o for o in objects if o["type"] == "chip"]
    assert len(chips) == 4, chips
    rows_of_run = {r["row_id"]: r for r in rows[4 * (round_ - 1):4 * round_]}
    for o in chips:
        row = rows_of_run[o["rowId"]]  # the JSON line and the CSV row are one row
        assert (o["runId"], o["station"], o["box"], o["boxIdentity"], o["operator"], o["lot"]) == (
            row["run_id"], row["station"], row["box"], row["box_identity"], row["operator"], row["lot"]), (o, row)
        assert o["project"] == "" and o["chipUid"] is None and o["serialInferred"] is False, o
    lines = [o for o in objects if o["type"] == "line"]
    assert any(o["channel"] == 1 and o["text"] == "芯片查空......" for o in lines)
print("production records: all checks passed")
PY
