#!/usr/bin/env bash
# tavrel200-cli ports on a made-up sysfs tree: each port with its adapter, a latency timer
# above 1 ms warned about with its fix, and the same list as JSON.
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
held="ttyUSB9-$$"
trap 'rm -rf "$work" "/tmp/LCK..$held"' EXIT

sys="$work/sys"
add_tty() {  # NAME DRIVER LATENCY
    local usb="$sys/devices/pci0000:00/usb1/1-$1" tty
    tty="$usb/1-$1:1.0/$1"
    mkdir -p "$tty" "$sys/bus/usb-serial/drivers/$2" "$sys/class/tty/$1"
    ln -s "$tty" "$sys/class/tty/$1/device"
    ln -s "$sys/bus/usb-serial/drivers/$2" "$tty/driver"
    echo 0403 > "$usb/idVendor"; echo 6001 > "$usb/idProduct"; echo "SN$1" > "$usb/serial"
    [[ -n "$3" ]] && echo "$3" > "$tty/latency_timer"
    : > "$work/dev/$1"
}
mkdir -p "$work/dev"
add_tty ttyUSB0 ftdi_sio 16
add_tty ttyUSB1 ftdi_sio 1
add_tty ttyACM0 cdc_acm ""

# A port another program holds (its lock file names a live process) is listed as not usable.
: > "$work/dev/$held"
echo $$ > "/tmp/LCK..$held"

export TAVREL200_SYSFS_ROOT="$sys" TAVREL200_PORTS="$work/dev/tty*"
"$cli" ports > "$work/out" 2> "$work/err"
expected="$work/dev/ttyACM0	cdc_acm usb 0403:6001 serial SNttyACM0 no latency timer
$work/dev/ttyUSB0	ftdi_sio usb 0403:6001 serial SNttyUSB0 latency 16 ms
$work/dev/ttyUSB1	ftdi_sio usb 0403:6001 serial SNttyUSB1 latency 1 ms
$work/dev/$held	not usable: held by another program: bash (pid $$)"
[[ "$(grep "^$work/dev" "$work/out")" == "$expected" ]] || { echo "listing differs:"; cat "$work/out"; exit 1; }
[[ $(grep -c warning "$work/err") == 1 ]] && grep -q "ttyUSB0: latency timer 16 ms.*echo 1 | sudo tee " "$work/err" \
    || { echo "warning missing or doubled:"; cat "$work/err"; exit 1; }

"$cli" ports --json > "$work/json"
python3 - "$work/json" "$work/dev" <<'PY'
import json, sys
ports = {p["device"]: p for p in json.load(open(sys.argv[1]))["ports"]}
dev = sys.argv[2]
usb0 = ports[dev + "/ttyUSB0"]
assert usb0["driver"] == "ftdi_sio" and usb0["usbId"] == "0403:6001" and usb0["latencyTimerMs"] == 16, usb0
assert usb0["warning"] and "echo 1" in usb0["warning"], usb0
acm = ports[dev + "/ttyACM0"]
assert acm["latencyTimerMs"] is None and acm["warning"] is None and acm["serial"] == "SNttyACM0", acm
held = json.load(open(sys.argv[1]))["notUsable"]
assert len(held) == 1 and held[0]["reason"].startswith("held by another program"), held
PY
set +e; "$cli" ports --bogus 2>/dev/null; code=$?; set -e
[[ "$code" == 2 ]] || { echo "ports --bogus: expected exit 2, got $code"; exit 1; }
echo "ports on a made-up tree: as expected"
