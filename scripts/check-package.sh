#!/usr/bin/env bash
# Builds the Debian package in build/ and checks what a station gets from it: the files,
# the dependencies, that apt can install it here, and that its command line runs.
set -euo pipefail
cd "$(dirname "$0")/../build"
rm -f tavrel200_*.deb
cpack -G DEB >/dev/null
deb=$(ls tavrel200_*.deb)

expected="./usr/bin/tavrel200
./usr/bin/tavrel200-cli
./usr/bin/tavrel200-sim
./usr/lib/udev/rules.d/99-tavrel200.rules
./usr/share/applications/tavrel200.desktop
./usr/share/icons/hicolor/scalable/apps/tavrel200.svg
./usr/share/man/man1/tavrel200-cli.1"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [ "$files" != "$expected" ]; then
  echo "package files differ from the expected list:"; diff <(echo "$expected") <(echo "$files") || true; exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for package in libsqlite3-0 libpq5 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins fonts-wqy-microhei; do
  case ", $depends," in *", $package"[\ ,]*) ;; *) echo "Depends lacks $package: $depends"; exit 1 ;; esac
done

dpkg-deb -I "$deb" postinst | grep -q 'install -d -m 2775 -o root -g tavrel200 /var/lib/tavrel200' \
  || { echo "the package makes no station database folder"; exit 1; }
apt-get install --simulate "./$deb" >/dev/null
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/tavrel200-cli" parts | head -1 | grep -q '^LKS 0 "LKS32MC088C6Tx "'
echo "package $deb: files, dependencies and the command line check out"
