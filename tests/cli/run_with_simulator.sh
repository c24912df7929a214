#!/usr/bin/env bash
# tavrel200-cli run against tavrel200-sim on pseudo-terminals: four boxes pass an automatic
# run (exit 0); with one box silent after the search the others still pass and the run
# exits 1; with a box silent at the search --expect 4 starts nothing and exits 3; with no
# box at all, or a named one gone, it exits 3. Bad operands (and --serial-state for a
# project without numbers) are refused before the search or any file; -q says results only;
# read-flash - writes the image alone to standard output.
set -euo pipefail
cli="$1" sim="$2"
source "$(dirname "$0")/simulated_boxes.sh"

head -c 20000 /dev/urandom > "$work/app.bin"
run() { "$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" auto > "$work/run.out" 2>&1; }

start_sim
run || { echo "four boxes: expected exit 0"; cat "$work/run.out"; exit 1; }
passed=$(grep -c 'Main Flash数据校验成功！' "$work/run.out")
[[ "$passed" == 4 ]] || { echo "four boxes: $passed verified"; exit 1; }

# Arguments that cannot work are refused before the search: nothing on standard output.
set +e; "$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" read-address foo bar \
    > "$work/run.out" 2> "$work/run.err"; code=$?; set -e
[[ "$code" == 2 && ! -s "$work/run.out" ]] || { echo "read-address foo bar: exit $code"; cat "$work/run.out"; exit 1; }
# --serial-state for a project that gives no numbers: a usage error that writes no record.
set +e; "$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" --serial-state "$work/sn" \
    --record "$work/usage.csv" auto > "$work/run.out" 2> "$work/run.err"; code=$?; set -e
[[ "$code" == 2 && ! -e "$work/usage.csv" && ! -e "$work/sn" ]] \
    || { echo "--serial-state without numbers: exit $code, or a file written"; cat "$work/run.err"; exit 1; }
# A --file or --part beside --project would be passed over, the project's image programmed.
"$cli" project create --part FG8190Sxx "$work/app.bin" "$work/line.qdx" > /dev/null
for other in "--file $work/app.bin" "--part FG8190Sxx"; do
    set +e; "$cli" run --ports "$work/links/ttyVCP*" --project "$work/line.qdx" $other auto \
        > "$work/run.out" 2> "$work/run.err"; code=$?; set -e
    [[ "$code" == 2 && ! -s "$work/run.out" ]] || { echo "--project with $other: exit $code"; cat "$work/run.out"; exit 1; }
done

# Quiet: one result line per chip and nothing else; read-flash to "-": the image alone.
"$cli" -q run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" verify > "$work/run.out"
[[ $(wc -l < "$work/run.out") == 4 && $(grep -c $'\tverify\tOK\t' "$work/run.out") == 4 ]] \
    || { echo "quiet run: not four result lines"; cat "$work/run.out"; exit 1; }
"$cli" run --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" --format bin read-flash - \
    > "$work/flash.bin" 2> "$work/run.err"
[[ $(stat -c %s "$work/flash.bin") == 65536 ]] && cmp -n 20000 "$work/flash.bin" "$work/app.bin" \
    || { echo "read-flash -: not the chip's image"; cat "$work/run.err"; exit 1; }

start_sim --box 2 --silent-after 1
set +e; run; code=$?; set -e
[[ "$code" == 1 ]] || { echo "one silent box: expected exit 1, got $code"; cat "$work/run.out"; exit 1; }
grep -q '芯片 3 ：操作超时！' "$work/run.out" || { echo "no time-out line for box 3"; exit 1; }
passed=$(grep -c 'Main Flash数据校验成功！' "$work/run.out")
[[ "$passed" == 3 ]] || { echo "one silent box: $passed others verified"; exit 1; }

# A line that must run with four boxes starts nothing when one stays silent at the search.
start_sim --box 1 --silent
set +e; "$cli" run --expect 4 --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" auto \
    > "$work/run.out" 2> "$work/run.err"; code=$?; set -e
[[ "$code" == 3 ]] || { echo "--expect 4 with three answering: expected exit 3, got $code"; exit 1; }
grep -q "3 of 4 expected programmers answered; nothing started" "$work/run.err" \
    && grep -q "$work/links/ttyVCP1: not used: silent: no answer to the search" "$work/run.err" \
    && [[ $(grep -c "not used" "$work/run.err") == 1 ]] \
    || { echo "--expect: the silent port is not named, or others are"; cat "$work/run.err"; exit 1; }
if grep -q '开始' "$work/run.out"; then echo "--expect: something started"; exit 1; fi

# A box that answers the search and then drops its line does not count.
start_sim --box 2 --hangup-after 1
set +e; "$cli" run --expect 4 --ports "$work/links/ttyVCP*" --part FG8190Sxx --file "$work/app.bin" auto \
    > "$work/run.out" 2> "$work/run.err"; code=$?; set -e
[[ "$code" == 3 ]] || { echo "--expect 4 with one box gone: expected exit 3, got $code"; cat "$work/run.err"; exit 1; }
grep -q "$work/links/ttyVCP2: not used: the line dropped" "$work/run.err" \
    || { echo "--expect: the dropped port is not named"; cat "$work/run.err"; exit 1; }

# Ports that exist but give no programmer: every one named, exit 4.
start_sim --silent
set +e; run; code=$?; set -e
[[ "$code" == 4 ]] || { echo "all silent: expected exit 4, got $code"; exit 1; }
[[ $(grep -c "not used: silent" "$work/run.out") == 4 ]] || { echo "all silent: ports not named"; cat "$work/run.out"; exit 1; }

kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""
rm -rf "$work/links" && mkdir -p "$work/links"
set +e; run; code=$?; set -e
[[ "$code" == 3 ]] || { echo "no boxes: expected exit 3, got $code"; exit 1; }
# A box named by a link that is gone with its adapter is not connected either.
set +e; "$cli" run --ports "$work/links/ttyVCP0" --part FG8190Sxx --file "$work/app.bin" auto > /dev/null 2>&1
code=$?; set -e
[[ "$code" == 3 ]] || { echo "named port gone: expected exit 3, got $code"; exit 1; }
echo "run with simulator: all cases as expected"
