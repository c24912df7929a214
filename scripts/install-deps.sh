#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with; installs
# only what is missing, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config dpkg-dev      # dpkg-dev: the Debian package's library dependencies
  qt6-base-dev qt6-serialport-dev          # windows, dialogs, timers, serial ports
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei                       # Chinese glyphs in the window
  srecord binutils                         # independent HEX / S-record readers for tests
  libcli11-dev                             # command-line arguments (header-only)
  libsqlite3-dev                           # the station's database of chips
  libpq-dev postgresql                     # the line's database server; tests start a private one
  python3                                  # its csv and json modules check the run records
  mandoc                                   # the manual page is checked whole
  lintian                                  # the Debian packages are checked as Debian checks them
  xvfb xdotool                             # GUI end-to-end test: a real X server, keys through it
  clang libclang-rt-14-dev                 # fuzzing with libFuzzer and the sanitizers
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
