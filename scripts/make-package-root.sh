#!/usr/bin/env bash
# make-package-root.sh ROOT DEB...: a root for `chroot` to install the packages into, made
# from this machine's own installed Debian packages: the essential set and what the debs
# depend on, recursively, and nothing else. dpkg's database in it lists just those, so
# `dpkg -i` there checks the debs' dependencies for real, and a program run there finds
# no library outside the closure. Prints the closure's package names, one a line, to
# ROOT.packages. Needs root (the chroot's /etc files are made here, its dpkg run by the caller).
set -euo pipefail
root=$1; shift
mkdir -p "$root"

# The closure, resolved against the installed packages: the first installed alternative
# of each "a | b", a virtual name by the installed package providing it; one deb's
# dependency on another of the debs is left to dpkg.
depends=$(for deb in "$@"; do dpkg-deb -f "$deb" Pre-Depends Depends | sed 's/^[A-Za-z-]*: //'; done | paste -sd, -)
own=$(for deb in "$@"; do dpkg-deb -f "$deb" Package; done | paste -sd, -)
python3 - "$depends" "$own" > "$root.packages" <<'PY'
import re, subprocess, sys
native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
installed, provides = {}, {}
for block in open("/var/lib/dpkg/status", encoding="utf-8").read().split("\n\n"):
    fields = dict(re.findall(r"^([\w-]+): ?(.*(?:\n .*)*)", block, re.M))
    if "install ok installed" not in fields.get("Status", "") or fields.get("Architecture") not in (native, "all"):
        continue
    installed[fields["Package"]] = fields
    for virtual in fields.get("Provides", "").split(","):
        if virtual.strip():
            provides.setdefault(re.split(r"[\s(:]", virtual.strip())[0], []).append(fields["Package"])

own = set(sys.argv[2].split(","))  # the debs themselves, installed into the root later

def resolve(group):
    if re.split(r"[\s(:]", group.strip())[0] in own:
        return None
    for alternative in group.split("|"):
        name = re.split(r"[\s(:]", alternative.strip())[0]
        if name in installed:
            return name
        if name in provides:
            return provides[name][0]
    sys.exit("not installed here: " + group.strip())

wanted = [name for name, fields in installed.items() if fields.get("Essential") == "yes"]
wanted += [name for group in sys.argv[1].split(",") if group.strip() and (name := resolve(group))]
closure = set()
while wanted:
    name = wanted.pop()
    if name in closure:
        continue
    closure.add(name)
    fields = installed[name]
    for key in ("Pre-Depends", "Depends"):
        wanted += [resolve(group) for group in fields.get(key, "").split(",") if group.strip()]
print("\n".join(sorted(closure)))
PY

# The merged /usr layout as on this machine, then every file the closure's packages hold.
for link in bin sbin lib lib32 lib64 libx32; do
    [ -L "/$link" ] && ln -sfn "$(readlink "/$link")" "$root/$link" && mkdir -p "$root/$(readlink "/$link")"
done
while read -r package; do dpkg-query -L "$package"; done < "$root.packages" \
    | sort -u | while read -r path; do [ -d "$path" ] || [ ! -e "$path" ] && [ ! -L "$path" ] || echo "${path#/}"; done \
    | tar -C / --no-recursion -cf - -T - | tar -C "$root" -xf -

# What the base system's scripts would have made: users and groups, dpkg's database.
install -m 644 /usr/share/base-passwd/passwd.master "$root/etc/passwd"
install -m 644 /usr/share/base-passwd/group.master "$root/etc/group"
[ -e "$root/bin/sh" ] || ln -s dash "$root/bin/sh"
install -d -m 1777 "$root/tmp"
install -d "$root/run" "$root/var/log" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$root/proc" "$root/dev/pts"
touch "$root/var/lib/dpkg/available" "$root/var/lib/dpkg/diversions" "$root/var/lib/dpkg/statoverride"
dpkg --print-architecture > "$root/var/lib/dpkg/arch"
python3 - "$root" "$root.packages" <<'PY'
import re, shutil, sys, glob, os
root = sys.argv[1]
keep = set(line.strip() for line in open(sys.argv[2]) if line.strip())
blocks = open("/var/lib/dpkg/status", encoding="utf-8").read().split("\n\n")
kept = [b for b in blocks if (m := re.search(r"^Package: (\S+)", b, re.M)) and m.group(1) in keep
        and "install ok installed" in b]
open(os.path.join(root, "var/lib/dpkg/status"), "w", encoding="utf-8").write("\n\n".join(kept) + "\n")
for name in keep:
    for listed in glob.glob(f"/var/lib/dpkg/info/{name}.*") + glob.glob(f"/var/lib/dpkg/info/{name}:*"):
        shutil.copy(listed, os.path.join(root, "var/lib/dpkg/info"))
PY
mknod -m 666 "$root/dev/null" c 1 3
mknod -m 666 "$root/dev/urandom" c 1 9
ln -s pts/ptmx "$root/dev/ptmx"
chroot "$root" ldconfig
