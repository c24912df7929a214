#!/usr/bin/env bash
# tavrel200-cli run as a line-control system drives it, against tavrel200-sim: an
# interrupt mid-run lets the steps end, writes every row and the summary, then dies by the
# signal (a shell sees 130, and a shell loop of runs stops);
# a second interrupt ends it at once; a closed standard output does not stop it; a record
# file that fills up midway keeps only whole rows and fails the run; numbers keep their
# point under a decimal-comma locale.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
# exec: a function run in the background is a subshell, and the signal must reach the run.
run() { exec "$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" "$@" auto; }
wait_for_start() { for _ in $(seq 200); do grep -q '芯片查空' "$1" 2>/dev/null && return 0; sleep 0.02; done; return 1; }

# One interrupt while the boxes work: the running commands end by themselves, but the
# automatic sequences go no further; each chip gets its row, NG "interrupted".
# Each box takes 600 ms for its blank check: the interrupt reaches the run while the boxes
# still check, however slowly a loaded machine starts the signal on its way.
start_sim --block-ms 600
(run --record "$work/int.csv" --json) > "$work/int.jsonl" 2> "$work/int.err" &
pid=$!
wait_for_start "$work/int.jsonl" || { echo "the run did not start"; exit 1; }
kill -INT "$pid"
set +e; wait "$pid"; code=$?; set -e
[[ "$code" == 130 ]] || { echo "interrupted run: expected exit 130, got $code"; cat "$work/int.err"; exit 1; }
python3 - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
rows = list(csv.DictReader(open(f"{work}/int.csv", newline="", encoding="utf-8")))
assert sorted(r["channel"] for r in rows) == ["1", "2", "3", "4"], rows
assert all(r["result"] == "NG" and r["message"] == "interrupted" and r["status"] == ""
           and r["outcome"] == "abandoned" for r in rows), rows
objects = [json.loads(l) for l in open(f"{work}/int.jsonl", encoding="utf-8")]
summary = objects[-1]
assert summary["type"] == "summary" and summary["exitCode"] == 130 and summary["started"] == 4, summary
assert summary["interrupted"] == 4 and summary["passed"] == 0, summary
# The blank checks ended by themselves (each box answered), and nothing came after them.
texts = [o["text"] for o in objects if o["type"] == "line"]
assert sum("芯片为空" in t for t in texts) == 4, texts
assert not any("编程" in t for t in texts[texts.index(next(t for t in texts if "芯片为空" in t)):]), texts
PY

# After the graceful end the run dies by the signal itself, its summary written first; and
# a shell loop of runs interrupted as a terminal's Ctrl+C does (the whole process group)
# stops, as the shell stops only for a child that died by SIGINT.
start_sim --block-ms 600
python3 - "$cli" "$work" <<'PY'
import json, os, signal, subprocess, sys, time
cli, work = sys.argv[1:3]
args = [cli, "run", "--ports", f"{work}/links/ttyVCP*", "--part", "FG8190Sxx", "--file", f"{work}/app.bin",
        "--json", "auto"]

def started(path):
    for _ in range(250):
        if os.path.exists(path) and "芯片查空" in open(path, encoding="utf-8").read():
            return True
        time.sleep(0.02)
    return False

out = f"{work}/term.jsonl"
with open(out, "w") as stdout:
    run = subprocess.Popen(args, stdout=stdout, stderr=subprocess.DEVNULL)
assert started(out), "the run did not start"
run.send_signal(signal.SIGTERM)
_, status = os.waitpid(run.pid, 0)
assert os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM, f"wait status {status:#x}"
summary = json.loads(open(out, encoding="utf-8").read().splitlines()[-1])
assert summary["type"] == "summary" and summary["exitCode"] == 143 and summary["interrupted"] == 4, summary

out = f"{work}/loop.jsonl"
loop = subprocess.Popen(["bash", "-c", 'while :; do "$@" > "$0"; done', out] + args, start_new_session=True)
assert started(out), "the loop's run did not start"
os.killpg(loop.pid, signal.SIGINT)
try:
    loop.wait(timeout=40)
except subprocess.TimeoutExpired:
    os.killpg(loop.pid, signal.SIGKILL)
    loop.wait()
    sys.exit("the shell loop went on after its run was interrupted")
assert loop.returncode == -signal.SIGINT, f"the loop ended with {loop.returncode}"
PY

# A second interrupt ends it at once, without waiting for the running command (a slow one
# here, so the first interrupt alone would still be waiting for it).
start_sim --block-ms 1500
(run) > "$work/twice.out" 2>&1 &
pid=$!
wait_for_start "$work/twice.out" || { echo "the run did not start"; exit 1; }
kill -INT "$pid"; sleep 0.05; kill -INT "$pid"
set +e; wait "$pid"; code=$?; set -e
[[ "$code" == 130 ]] || { echo "twice interrupted: expected 130, got $code"; exit 1; }
if grep -q '芯片为空' "$work/twice.out"; then echo "twice interrupted: it waited for the step"; exit 1; fi

# A signal ignored when the run started (nohup) stays ignored.
start_sim --block-ms 50
(trap '' HUP; run) > "$work/nohup.out" 2>&1 &
pid=$!
wait_for_start "$work/nohup.out" || { echo "the run did not start"; exit 1; }
kill -HUP "$pid"
set +e; wait "$pid"; code=$?; set -e
[[ "$code" == 0 ]] || { echo "ignored SIGHUP: expected 0, got $code"; exit 1; }

# A reader that goes away early (head) does not stop the run or change its verdict.
start_sim
set +e; (run) | head -1 > /dev/null; code=${PIPESTATUS[0]}; set -e
[[ "$code" == 0 ]] || { echo "closed standard output: expected 0, got $code"; exit 1; }

# The record file fills up after the header and a row (1 KiB, rows of ~600 bytes):
# only whole rows stay, exit 1, and the summary says why. Numbers keep their point under a
# decimal-comma locale, built here from the system's locale sources.
mkdir -p "$work/locale"; localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" 2>/dev/null || true
[[ -d "$work/locale/de_DE.UTF-8" ]] || echo "note: no de_DE locale could be built; the locale check is weaker" >&2
long="$work/app-$(printf 'x%.0s' $(seq 200)).bin"
cp "$work/app.bin" "$long"
start_sim
rm -f "$work/full.csv"
set +e
# The limit holds for every file the run writes: its outputs go through pipes instead, and
# the chips' database is left out (it is the record's fill-up under test).
# SIGXFSZ keeps its default (it would kill the run in the middle of a row).
(ulimit -f 1; LOCPATH="$work/locale" LC_ALL=de_DE.UTF-8 exec "$cli" run --ports "$work/links/ttyVCP*" \
    --part FG8190Sxx --file "$long" --record "$work/full.csv" --db none --json auto) 2> >(cat > "$work/full.err") | cat > "$work/full.jsonl"
code=${PIPESTATUS[0]}
sleep 0.2  # the error pipe's reader
set -e
[[ "$code" == 1 ]] || { echo "full record: expected exit 1, got $code"; cat "$work/full.err"; exit 1; }
python3 - "$work" <<'PY'
import csv, json, sys
work = sys.argv[1]
text = open(f"{work}/full.csv", encoding="utf-8", newline="").read()
assert text.endswith("\r\n"), "a partial row was left"
rows = list(csv.DictReader(text.splitlines()))
assert 1 <= len(rows) < 4, len(rows)
assert all(r["file"].startswith("app-xxx") for r in rows), rows
assert all(len(r) == 24 and "." in r["elapsed_s"] for r in rows), rows
objects = [json.loads(l) for l in open(f"{work}/full.jsonl", encoding="utf-8")]
summary = objects[-1]
assert summary["recordOk"] is False and summary["recordError"], summary
assert summary["exitCode"] == 1, summary
assert all(isinstance(o.get("elapsedSeconds", 0.0), float) for o in objects if o["type"] == "chip")
PY
grep -q "cannot append a row" "$work/full.err" || { echo "no reason on standard error"; exit 1; }
echo "interrupts and full records: as expected"
