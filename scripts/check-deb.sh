#!/usr/bin/env bash
# Checks a Debian package of veltpack as a user gets it: its control fields,
# then its files unpacked (dpkg-deb -x, no root needed) into a scratch folder
# standing for /, and the veltpack in it building examples/minimal with the
# stub it carries, which verify finds sound. As root, on a machine without
# the package, it is also installed with dpkg -i (its dependencies checked by
# dpkg), used from /usr/bin the same way, and removed again.
#   scripts/check-deb.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
cd "$(dirname "$0")/.."
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

info=$(dpkg-deb --info "$deb")
for field in "Package: velt" "Depends: libc6" "Architecture: $(dpkg --print-architecture)"; do
  grep -q "^ $field" <<<"$info" || fail "$deb: no \"$field\" in its control fields"
done
dpkg-deb -x "$deb" "$root"
for file in usr/bin/veltpack usr/lib/velt/velt-stub.exe usr/share/doc/velt/guide.md \
            usr/share/doc/velt/project-file.md; do
  [ -f "$root/$file" ] || fail "$deb has no /$file"
done

# The packaged veltpack, with no stub named and none in the environment.
cp -r examples/minimal "$root/minimal"
rm -f "$root/minimal"/*.exe
env -u VELT_STUB_EXE "$root/usr/bin/veltpack" build "$root/minimal/project.toml" \
  -o "$root/out/setup.exe" -q || fail "the packaged veltpack did not build examples/minimal"
env -u VELT_STUB_EXE "$root/usr/bin/veltpack" verify "$root/out/setup.exe" >/dev/null ||
  fail "the installer the packaged veltpack built is not sound"
cmp -s <(head -c 2 "$root/out/setup.exe") <(printf MZ) || fail "no installer was written"
installed="unpacked only"
if [ "$(id -u)" = 0 ] && ! dpkg-query -W velt >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
  trap 'dpkg -r velt >/dev/null 2>&1 || true; rm -rf "$root"' EXIT
  env -u VELT_STUB_EXE /usr/bin/veltpack build "$root/minimal/project.toml" \
    -o "$root/installed/setup.exe" -q || fail "the installed veltpack did not build examples/minimal"
  env -u VELT_STUB_EXE /usr/bin/veltpack verify "$root/installed/setup.exe" >/dev/null ||
    fail "the installer the installed veltpack built is not sound"
  dpkg -r velt >/dev/null || fail "dpkg -r velt failed"
  [ ! -e /usr/bin/veltpack ] || fail "dpkg -r velt left /usr/bin/veltpack"
  installed="installed with dpkg -i, used and removed"
fi
echo "check-deb: $(basename "$deb"): control fields, files, a build of examples/minimal ($installed): ok"
