#!/usr/bin/env bash
# Which ports tavrel200-cli run takes, against tavrel200-sim on pseudo-terminals: a second
# run that names a box another run holds by another name (its link or the device behind
# it) leaves it out as held, naming the holder; a port that will not open is left out and
# the search goes on; --ports takes relative paths, names one that is not there (as does
# TAVREL200_PORTS), and leaves out one a lock file holds; ports past the eighth are named
# as not searched.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"
head -c 20000 /dev/urandom > "$work/app.bin"
run() { "$cli" run --part FG8190Sxx --file "$work/app.bin" "$@"; }
wait_for() { for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.02; done; return 1; }

# A slow run holds box 0 through its link; a second one names the device behind it.
start_sim --block-ms 200
device="$(readlink -f "$work/links/ttyVCP0")"
(exec "$cli" run --ports "$work/links/ttyVCP0" --part FG8190Sxx --file "$work/app.bin" auto) > "$work/first.out" 2>&1 &
first=$!
wait_for "$work/first.out" '芯片查空' || { echo "the first run did not start"; cat "$work/first.out"; exit 1; }
set +e; run --ports "$device" blank > "$work/second.out" 2> "$work/second.err"; code=$?; set -e
[[ "$code" == 4 ]] || { echo "box held by its other name: expected exit 4, got $code"; cat "$work/second.err"; exit 1; }
grep -q "$device: not used: held by another program: tavrel200-cli (pid $first)" "$work/second.err" \
    || { echo "the holder is not named"; cat "$work/second.err"; exit 1; }
if grep -q '芯片查空' "$work/second.out"; then echo "the second run drove the held box"; exit 1; fi
# ... and the other way round: the run holds the device, the second names its link.
wait "$first" || { echo "the first run failed"; cat "$work/first.out"; exit 1; }
(exec "$cli" run --ports "$device" --part FG8190Sxx --file "$work/app.bin" auto) > "$work/first.out" 2>&1 &
first=$!
wait_for "$work/first.out" '芯片查空' || { echo "the first run did not start"; exit 1; }
set +e; run --ports "$work/links/ttyVCP0" blank > "$work/second.out" 2> "$work/second.err"; code=$?; set -e
[[ "$code" == 4 ]] && grep -q "ttyVCP0: not used: held by another program: tavrel200-cli (pid $first)" "$work/second.err" \
    || { echo "link of a held device: exit $code"; cat "$work/second.err"; exit 1; }
wait "$first"

# A port that will not open (no terminal: a plain file, first in the list) is left out
# with why; the four boxes behind it still run, each on its own channel.
start_sim
: > "$work/a-plain-file"
set +e; run --ports "$work/a-plain-file,$work/links/ttyVCP*" --record "$work/r.csv" auto \
    > "$work/run.out" 2> "$work/run.err"; code=$?; set -e
[[ "$code" == 0 ]] || { echo "one unopenable port: expected exit 0, got $code"; cat "$work/run.out" "$work/run.err"; exit 1; }
grep -q "$work/a-plain-file: not used: cannot be opened: " "$work/run.err" \
    || { echo "the unopenable port is not named"; cat "$work/run.err"; exit 1; }
[[ $(grep -c 'Main Flash数据校验成功！' "$work/run.out") == 4 ]] || { echo "not four boxes verified"; exit 1; }
python3 - "$work/r.csv" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))
assert sorted(r["channel"] for r in rows) == ["2", "3", "4", "5"], rows
PY

# Relative names are taken from the working folder; a port named outright that is not
# there is said; one a live lock file holds is left out with its holder.
start_sim
sleep 30 & holder=$!
lockname="LCK..$(readlink -f "$work/links/ttyVCP1" | sed 's|^/dev/||; s|/|_|g')"
echo "$holder" > "/run/lock/$lockname" 2>/dev/null || echo "$holder" > "/tmp/$lockname"
set +e
(cd "$work" && "$cli" run --ports "links/ttyVCP0,links/ttyVCP1,links/ttyVCP9" --part FG8190Sxx --file app.bin \
    --json blank) > "$work/rel.jsonl" 2> "$work/rel.err"; code=$?
set -e
rm -f "/run/lock/$lockname" "/tmp/$lockname"; kill "$holder"
[[ "$code" == 0 ]] || { echo "relative ports: expected exit 0, got $code"; cat "$work/rel.err"; exit 1; }
grep -q "$work/links/ttyVCP9: not used: No such file or directory" "$work/rel.err" \
    && grep -q "$work/links/ttyVCP1: not used: held by another program: sleep (pid $holder)" "$work/rel.err" \
    || { echo "missing or held port not named"; cat "$work/rel.err"; exit 1; }
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
chips = [json.loads(l) for l in open(f"{work}/rel.jsonl", encoding="utf-8") if '"type":"chip"' in l]
assert [c["port"] for c in chips] == [f"{work}/links/ttyVCP0"] and chips[0]["result"] == "OK", chips
PY
# The same holds for TAVREL200_PORTS: an unplugged adapter's stable name there is said,
# and the box beside it still runs.
set +e; TAVREL200_PORTS="$work/links/gone:$work/links/ttyVCP0" "$cli" run --part FG8190Sxx --file "$work/app.bin" \
    blank > /dev/null 2> "$work/env.err"; code=$?; set -e
[[ "$code" == 0 ]] && grep -q "$work/links/gone: not used: No such file or directory" "$work/env.err" \
    || { echo "TAVREL200_PORTS entry not there: exit $code"; cat "$work/env.err"; exit 1; }
# Ports past the eighth are never searched, and said so: ten boxes, eight run.
start_sim
mkdir -p "$work/more"
"$sim" --count 6 --link-dir "$work/more" > "$work/more.out" & more=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/more.out" 2>/dev/null && break; sleep 0.05; done
set +e; run --ports "$work/links/ttyVCP*,$work/more/ttyVCP*" --record "$work/ten.csv" blank \
    > "$work/ten.out" 2> "$work/ten.err"; code=$?; set -e
kill "$more"; wait "$more" 2>/dev/null || true
[[ "$code" == 0 ]] || { echo "ten ports: expected exit 0, got $code"; cat "$work/ten.err"; exit 1; }
[[ $(tail -n +2 "$work/ten.csv" | wc -l) == 8 ]] || { echo "ten ports: not eight rows"; exit 1; }
for left in "$work/more/ttyVCP4" "$work/more/ttyVCP5"; do
    grep -q "$left: not used: not searched" "$work/ten.err" || { echo "$left left out unsaid"; cat "$work/ten.err"; exit 1; }
done
echo "ports: as expected"
