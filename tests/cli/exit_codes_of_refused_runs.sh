#!/usr/bin/env bash
# What a line system sees of a run or command that never reached a chip: the exit code
# tells a usage error (2) from the station's own set-up (5) and from no programmer (3);
# with --json standard output holds exactly one summary line naming the same code and why,
# and the error itself is said on standard error, never on standard output.
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 4096 /dev/urandom > "$work/app.bin"
"$cli" -q project create --part FG8190Sxx --set CheckBoxSN=1 "$work/app.bin" "$work/sn.qdx" > /dev/null
absent="$work/absent"  # a folder that is not there
base=(--ports "$work/no-such-port" --part FG8190Sxx --file "$work/app.bin")
failures=0

# expected code | arguments after "run --json"
cases=(
    "2|--no-such-option auto"
    "2|${base[*]}"
    "2|${base[*]} frobnicate"
    "2|${base[*]} --offset 0x3 auto"
    "2|--ports $work/no-such-port --project $work/sn.qdx --serial-pool P --db none auto"
    "5|--ports $work/no-such-port --part FG8190Sxx --file $work/missing.bin auto"
    "5|--ports $work/no-such-port --project $work/missing.qdx auto"
    "5|${base[*]} --record $absent/chips.csv auto"
    "5|${base[*]} --db $absent/station.db auto"
    "5|--ports $work/no-such-port --project $work/sn.qdx --serial-state $absent/line.sn auto"
    "5|${base[*]} --format bin read-flash $absent/image.bin"
    "5|--ports $work/no-such-port --firmware $work/app.bin upgrade"
    "3|${base[*]} auto"
)
for entry in "${cases[@]}"; do
    expected="${entry%%|*}"
    read -r -a words <<< "${entry#*|}"
    set +e
    "$cli" run --json "${words[@]}" > "$work/out" 2> "$work/err"
    code=$?
    set -e
    if ! python3 - "$work/out" "$work/err" "$expected" "$code" <<'PY'
import json, sys
out, err, expected, code = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
lines = open(out, encoding="utf-8").read().splitlines()
assert code == expected, f"exit {code}, expected {expected}"
objects = [json.loads(line) for line in lines]
summaries = [o for o in objects if o.get("type") == "summary"]
assert len(summaries) == 1 and objects[-1] is summaries[0], f"summary lines: {lines}"
summary = summaries[0]
assert summary["exitCode"] == expected and summary["error"], summary
said = open(err, encoding="utf-8").read()
assert said.strip(), "nothing said on standard error"
# the error's text is on standard error, and on standard output only inside the summary
assert not any(o.get("type") == "line" and "tavrel200-cli:" in o.get("text", "") for o in objects), lines
PY
    then
        echo "case: run --json ${entry#*|}"; cat "$work/err"; failures=$((failures + 1))
    fi
done

# Commands besides run: their errors go to standard error only.
set +e
"$cli" project show "$work/app.bin" > "$work/out" 2> "$work/err"; code=$?
set -e
if [[ "$code" != 1 || -s "$work/out" || ! -s "$work/err" ]]; then
    echo "project show of a file that is no project: exit $code, stdout:"; cat "$work/out"; failures=$((failures + 1))
fi
set +e
"$cli" project show "$work/missing.qdx" > "$work/out" 2> "$work/err"; code=$?
set -e
if [[ "$code" != 1 || -s "$work/out" || ! -s "$work/err" ]]; then
    echo "project show of a missing project: exit $code, stdout:"; cat "$work/out"; failures=$((failures + 1))
fi
exit $((failures > 0))
