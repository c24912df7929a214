# Sourced by the command-line tests: a scratch folder removed at the end, and
# start_sim [OPTIONS...], which (re)starts four simulated programmers on pseudo-terminals
# linked as $work/links/ttyVCP0..3 and waits until they are ready. Needs $sim.
work="$(mktemp -d)"
sim_pid=""
cleanup() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_sim() {
    [[ -n "$sim_pid" ]] && { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; }
    rm -rf "$work/links" && mkdir -p "$work/links"
    "$sim" --count 4 --link-dir "$work/links" "$@" > "$work/sim.out" &
    sim_pid=$!
    for _ in $(seq 100); do grep -q '^ready$' "$work/sim.out" 2>/dev/null && return 0; sleep 0.05; done
    echo "simulator did not come up" >&2
    exit 1
}
