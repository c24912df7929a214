#!/usr/bin/env bash
# Builds the three Debian packages in build/ and checks what a station gets from them: each
# package's files and dependencies (the command line's without Qt Gui, Widgets or the CJK
# font, the desktop's on the command line of the same version, the simulator's on no Qt at
# all), lintian, and then real installs: all three over the one package of 0.1.0 in one
# chroot, where the desktop's window comes up; and the command line and the simulator in
# a chroot holding only the essential packages and their own dependencies (made from this
# machine's packages, scripts/make-package-root.sh), and there the command line lists the
# parts and programs two simulated boxes, and a purge takes the udev rule back and keeps the
# station's rows.
# Needs root (chroot, mounts) and lintian.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
cd "$(dirname "$0")/../build"
rm -f tavrel200*.deb
# Configured anew if a CMake file changed since the last build, and the compressed pages made.
cmake --build . --target compressed_docs >/dev/null
cpack -G DEB >/dev/null
version=$(dpkg-deb -f tavrel200-cli_*.deb Version)
cli_deb=$(ls tavrel200-cli_*.deb) desktop_deb=$(ls tavrel200_*.deb) sim_deb=$(ls tavrel200-sim_*.deb)
fail() { echo "check-package: $*" >&2; exit 1; }

files_are() {  # DEB EXPECTED: the regular files and links the package holds
    local files; files=$(dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort)
    [ "$files" = "$2" ] || { diff <(echo "$2") <(echo "$files") || true; fail "$1: files differ from the list above"; }
}
docs() { printf './usr/share/doc/%s/changelog.Debian.gz\n./usr/share/doc/%s/copyright\n./usr/share/man/man1/%s.1.gz' "$1" "$1" "$1"; }
files_are "$cli_deb" "./usr/bin/tavrel200-cli
./usr/lib/udev/rules.d/99-tavrel200.rules
$(docs tavrel200-cli)"
files_are "$desktop_deb" "./usr/bin/tavrel200
./usr/share/applications/tavrel200.desktop
$(docs tavrel200 | sed '2q')
./usr/share/icons/hicolor/scalable/apps/tavrel200.svg
$(docs tavrel200 | sed '1,2d')
./usr/share/mime/packages/tavrel200.xml"
files_are "$sim_deb" "./usr/bin/tavrel200-sim
$(docs tavrel200-sim)"

depends_on() {  # DEB PACKAGE...: each named in Depends
    local depends; depends=$(dpkg-deb -f "$1" Depends)
    for package in "${@:2}"; do
        case ", $depends," in *", $package"[\ ,]*) ;; *) fail "$1: Depends lacks $package: $depends" ;; esac
    done
}
depends_on_none() {  # DEB PATTERN: no Depends entry matches the extended regex
    local found; found=$(dpkg-deb -f "$1" Depends | tr ',' '\n' | grep -E "^ *($2)" || true)
    [ -z "$found" ] || fail "$1: depends on $(echo $found)"
}
depends_on "$cli_deb" adduser libsqlite3-0 libpq5 libqt6core6 libqt6serialport6
depends_on_none "$cli_deb" 'libqt6gui|libqt6widgets|libqt6opengl|qt6-qpa|fonts-|libx|libgl|libegl|libfontconfig|tavrel200'
depends_on "$desktop_deb" "tavrel200-cli (= $version)" libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins fonts-wqy-microhei
depends_on_none "$sim_deb" 'libqt|qt6|fonts-|libpq|libsqlite|tavrel200'

dpkg-deb -I "$cli_deb" postinst | grep -q 'install -d -m 2775 -o root -g tavrel200 /var/lib/tavrel200' \
    || fail "the command line's package makes no station database folder"
for deb in "$desktop_deb" "$sim_deb"; do
    if dpkg-deb -I "$deb" postinst >/dev/null 2>&1; then fail "$deb has a postinst"; fi
done

# lintian: no error or warning but the one tag the README justifies (a first upload that
# closes no Debian bug: these packages are not for Debian's archive).
findings=$(lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
    "$cli_deb" "$desktop_deb" "$sim_deb" 2>&1) || { echo "$findings"; fail "lintian finds errors or warnings (above)"; }

# The installs: chroots with the essential packages and what the debs depend on.
roots=()
cleanup() {
    for root in "${roots[@]}"; do
        umount "$root/dev/pts" "$root/proc" 2>/dev/null || true
        rm -rf --one-file-system "$root" "$root.packages"
    done
}
trap cleanup EXIT
make_root() {  # DEB...: a new chroot, mounted, in $root, for the debs
    root=$(mktemp -d "$PWD/package-root.XXXXXX")
    roots+=("$root")
    ../scripts/make-package-root.sh "$root" "$@"
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    cp "$@" "$root/tmp/"
}

old_single_package() {  # DIR: the one package up to 0.1.0, its files where they were
    mkdir -p "$1/DEBIAN" "$1/usr/bin" "$1/usr/lib/udev/rules.d"
    printf 'Package: tavrel200\nVersion: 0.1.0\nArchitecture: all\nMaintainer: x <x@x.invalid>\nDescription: old\n' \
        > "$1/DEBIAN/control"
    for file in usr/bin/tavrel200 usr/bin/tavrel200-cli usr/bin/tavrel200-sim usr/lib/udev/rules.d/99-tavrel200.rules; do
        echo old > "$1/$file"
    done
    dpkg-deb -b "$1" "$1.deb" >/dev/null
}

# A station of the one old package upgraded to the desktop program on the command line and
# the simulator (the old one upgraded first, as apt orders it): dpkg finds every dependency
# and moves the files over, and the window comes
# up (offscreen) and stays.
make_root "$cli_deb" "$desktop_deb" "$sim_deb"
old_single_package "$root/tmp/old"
chroot "$root" dpkg -i /tmp/old.deb >/dev/null
chroot "$root" dpkg -i "/tmp/$desktop_deb" "/tmp/$cli_deb" "/tmp/$sim_deb" >/dev/null \
    || fail "dpkg -i of the three packages over the old one failed"
[ "$(chroot "$root" dpkg-query -S /usr/bin/tavrel200-cli /usr/bin/tavrel200-sim | cut -d: -f1 | paste -sd' ')" \
  = "tavrel200-cli tavrel200-sim" ] || fail "the programs did not move to their own packages"
[ "$(chroot "$root" tavrel200 --version)" = "tavrel200 ${version%-*}" ] || fail "tavrel200 --version, installed"
status=0
chroot "$root" env HOME=/root QT_QPA_PLATFORM=offscreen timeout 5 tavrel200 --db none >/dev/null 2>&1 || status=$?
[ "$status" = 124 ] || fail "the installed desktop program ended at once (exit $status)"

# The headless station: the command line and the simulator.
make_root "$cli_deb" "$sim_deb"
if grep -E '^(libqt6gui6|libqt6widgets6|fonts-wqy-microhei|qt6-qpa-plugins)$' "$root.packages"; then
    fail "the headless install needs the above"
fi
if find "$root" -xdev -name 'libQt6Gui.so*' -o -name 'libQt6Widgets.so*' | grep .; then fail "Qt Gui or Widgets in the root"; fi
# udev seems to run (its control socket, an udevadm that notes its calls), but in a chroot
# the package leaves the machine's devices alone.
mkdir -p "$root/run/udev" "$root/usr/local/bin"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$root/run/udev/control"
printf '#!/bin/sh\necho "$@" >> /tmp/udevadm.calls\n' > "$root/usr/local/bin/udevadm"
chmod 755 "$root/usr/local/bin/udevadm"
chroot "$root" dpkg -i "/tmp/$cli_deb" "/tmp/$sim_deb" >/dev/null || fail "dpkg -i in the chroot failed"
[ ! -e "$root/tmp/udevadm.calls" ] || fail "udevadm called in a chroot: $(cat "$root/tmp/udevadm.calls")"
[ "$(chroot "$root" stat -c '%a %U %G' /var/lib/tavrel200)" = "2775 root tavrel200" ] \
    || fail "the station's database folder: $(chroot "$root" stat -c '%a %U %G' /var/lib/tavrel200)"

# Purged before any row: the empty folder goes, the group stays; installed again on it.
chroot "$root" dpkg --purge tavrel200-cli >/dev/null || fail "dpkg --purge in the chroot failed"
[ ! -e "$root/var/lib/tavrel200" ] && grep -q '^tavrel200:' "$root/etc/group" \
    || fail "a purge before any row: the folder should go and the group stay"
chroot "$root" dpkg -i "/tmp/$cli_deb" >/dev/null || fail "dpkg -i after a purge failed"

chroot "$root" /bin/sh -euc '
    tavrel200-cli parts | head -1 | grep -q "^LKS 0 \"LKS32MC088C6Tx \""
    tavrel200-cli --version | grep -q "^tavrel200-cli "
    tavrel200-sim --count 2 --link-dir /tmp/boxes > /tmp/sim.out &
    sim=$!
    for _ in $(seq 100); do grep -q "^ready$" /tmp/sim.out && break; sleep 0.05; done
    head -c 4096 /dev/urandom > /tmp/app.bin
    status=0
    HOME=/root tavrel200-cli -q run --ports "/tmp/boxes/ttyVCP*" --part FG8190Sxx --file /tmp/app.bin auto \
        > /tmp/run.out || status=$?
    kill $sim; wait $sim || true
    [ "$status" = 0 ] && [ "$(grep -c "	auto	OK	" /tmp/run.out)" = 2 ] || { cat /tmp/run.out; exit 1; }
' || fail "the command line and the simulator, installed, did not program two chips"

# Removed where udev runs (ischroot made to say no), the rule is taken back from the devices.
printf '#!/bin/sh\nexit 1\n' > "$root/usr/local/bin/ischroot" && chmod 755 "$root/usr/local/bin/ischroot"
chroot "$root" dpkg --purge tavrel200-sim tavrel200-cli >/dev/null || fail "dpkg --purge in the chroot failed"
grep -qx 'trigger --action=change --subsystem-match=tty --subsystem-match=usb-serial' "$root/tmp/udevadm.calls" \
    && grep -qx 'control --reload-rules' "$root/tmp/udevadm.calls" || fail "the purge did not apply udev's rules again"
[ ! -e "$root/usr/lib/udev/rules.d/99-tavrel200.rules" ] || fail "the udev rule outlived the purge"
# The installed program keeps its rows in the station's folder; a purge leaves them.
[ -s "$root/var/lib/tavrel200/station.sqlite" ] || fail "the station's rows are gone after the purge"
echo "packages $cli_deb $desktop_deb $sim_deb: files, dependencies, lintian, and the installs check out"
