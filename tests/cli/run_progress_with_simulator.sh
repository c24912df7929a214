#!/usr/bin/env bash
# Progress of the running step: with --json, {"type":"progress"} events per channel whose
# percent never falls within a command; with -q none, and nothing but chips and the
# summary; on a terminal one line on standard error redrawn in place and cleared at the
# end; with standard error not a terminal, no progress line at all.
set -euo pipefail
cli="$(realpath "$1")" sim="$(realpath "$2")"
work="$(mktemp -d)"
sim_pid=""
trap '[[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
head -c 12000 /dev/urandom > app.bin
mkdir links
# Paced at a slow line so the steps last long enough to be sampled.
"$sim" --count 2 --link-dir "$work/links" --baud 460800 > sim.out &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready$' sim.out 2>/dev/null && break; sleep 0.05; done
run() { "$cli" "$@" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file app.bin --json auto; }

run > loud.jsonl 2> loud.err
run -q > quiet.jsonl 2> quiet.err
python3 - <<'PY'
import json
loud = [json.loads(l) for l in open("loud.jsonl", encoding="utf-8")]
progress = [o for o in loud if o["type"] == "progress"]
for channel in (1, 2):
    mine = [o for o in progress if o["channel"] == channel]
    assert mine, f"no progress for channel {channel}"
    percents = [o["percent"] for o in mine]
    assert percents == sorted(percents) and all(0 <= p <= 100 for p in percents), percents
    assert {"Program", "Verify"} <= {o["step"] for o in mine}, {o["step"] for o in mine}
    assert all(o["port"].endswith(f"ttyVCP{channel - 1}") for o in mine)
assert loud[-1]["type"] == "summary" and loud[-1]["exitCode"] == 0, loud[-1]
quiet = [json.loads(l) for l in open("quiet.jsonl", encoding="utf-8")]
assert {o["type"] for o in quiet} == {"chip", "summary"}, {o["type"] for o in quiet}
assert len([o for o in quiet if o["type"] == "chip"]) == 2
PY
grep -q 'CH1' loud.err && { echo "progress drawn on a standard error that is no terminal"; exit 1; }

if command -v script > /dev/null; then
    script -qec "'$cli' run --ports '$work/links/ttyVCP*' --part FG8190Sxx --file app.bin auto 2>&1 >/dev/null" \
        /dev/null > tty.out
    grep -q $'\rCH1 Program [0-9]*% | CH2 Program' tty.out || { echo "no progress line on the terminal"; exit 1; }
    # The last thing drawn takes the line away again.
    [[ "$(tail -c 4 tty.out | od -An -c | tr -d ' ')" == '\r033[K' ]] \
        || { echo "the progress line is left on the terminal"; tail -c 40 tty.out | od -c; exit 1; }
fi
echo "progress: all cases as expected"
