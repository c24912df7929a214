#!/usr/bin/env bash
# Times our HEX and S-record readers against srec_cat and objcopy on the same 4 MiB image,
# and checks that all of them produce the same binary.
#
#   bench/record_read_bench.sh BUILD_DIR [RUNS]
#
# BUILD_DIR must already hold bench/record_read_tool (configure with -DTAVREL_BUILD_BENCH=ON
# and build the record_read_tool target); this script builds nothing.

set -euo pipefail

if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [RUNS]" >&2
    exit 2
fi
tool="$(cd "$1" && pwd)/bench/record_read_tool"
cli="$(cd "$1" && pwd)/src/cli/tavrel200-cli"
runs="${2:-5}"
[[ -x "$tool" ]] || { echo "$tool not found: build the record_read_tool target first" >&2; exit 2; }
for needed in srec_cat objcopy; do
    command -v "$needed" >/dev/null || { echo "$needed is not installed" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/record-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c $((4 * 1024 * 1024)) /dev/urandom > image.bin
srec_cat image.bin -binary -o image.hex -intel
srec_cat image.bin -binary -o image.s19 -motorola
printf 'image.hex %d bytes, image.s19 %d bytes, %d runs each\n\n' \
    "$(stat -c %s image.hex)" "$(stat -c %s image.s19)" "$runs"

# Median wall time in milliseconds of running "${@:2}" $runs times, each writing the file $1
# afresh.
median_ms() {
    local output="$1" times=() start end
    shift
    for ((i = 0; i < runs; i++)); do
        rm -f "$output"
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

same_as_image() {
    if cmp -s image.bin "$1"; then echo "identical"; else echo "DIFFERENT"; failed=1; fi
}

failed=0
printf '%-8s %-10s %10s %8s  %s\n' format reader "median ms" "x ours" output
for format in hex srec; do
    if [[ $format == hex ]]; then
        file=image.hex srec_cat_in=-intel objcopy_in=ihex
    else
        file=image.s19 srec_cat_in=-motorola objcopy_in=srec
    fi
    ours=$(median_ms ours.bin "$tool" "$format" "$file" ours.bin)
    theirs_srec_cat=$(median_ms srec_cat.bin srec_cat "$file" "$srec_cat_in" -o srec_cat.bin -binary)
    theirs_objcopy=$(median_ms objcopy.bin objcopy -I "$objcopy_in" -O binary "$file" objcopy.bin)
    ratio() { awk -v a="$1" -v b="$ours" 'BEGIN { printf "%.1f", a / b }'; }
    printf '%-8s %-10s %10s %8s  %s\n' "$format" ours "$ours" 1.0 "$(same_as_image ours.bin)"
    printf '%-8s %-10s %10s %8s  %s\n' "$format" srec_cat "$theirs_srec_cat" "$(ratio "$theirs_srec_cat")" \
        "$(same_as_image srec_cat.bin)"
    printf '%-8s %-10s %10s %8s  %s\n' "$format" objcopy "$theirs_objcopy" "$(ratio "$theirs_objcopy")" \
        "$(same_as_image objcopy.bin)"
done
# The whole command line tool as an operator runs it: start, load the HEX for the
# largest part of the catalogue, write its flash as binary.
if [[ -x "$cli" ]]; then
    convert=$(median_ms convert.bin "$cli" convert --part SC32F58128xxx image.hex convert.bin)
    hex_srec_cat=$(median_ms srec_cat.bin srec_cat image.hex -intel -o srec_cat.bin -binary)
    hex_objcopy=$(median_ms objcopy.bin objcopy -I ihex -O binary image.hex objcopy.bin)
    head -c 131072 image.bin > flash.bin
    if cmp -s flash.bin convert.bin; then same=identical; else same=DIFFERENT; failed=1; fi
    printf '\ntavrel200-cli convert (HEX to BIN): %s ms, %s flash range\n' "$convert" "$same"
    awk -v c="$convert" -v s="$hex_srec_cat" -v o="$hex_objcopy" \
        'BEGIN { printf "  srec_cat %s ms = %.1f x convert, objcopy %s ms = %.1f x convert\n", s, s / c, o, o / c }'
fi
"$tool" hex image.hex ours.bin 2>&1 | sed 's/^/our HEX reader alone: /'
"$tool" srec image.s19 ours.bin 2>&1 | sed 's/^/our S-record reader alone: /'
exit "$failed"
