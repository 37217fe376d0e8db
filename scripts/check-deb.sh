#!/usr/bin/env bash
# Checks a Debian package of veltpack as a user gets it: its control fields,
# then its files unpacked (dpkg-deb -x, so no root and no change to the
# machine) into a scratch folder standing for /, and the veltpack in it
# building examples/minimal with the stub it carries, which verify finds
# sound.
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
echo "check-deb: $(basename "$deb"): control fields, files, and a build of examples/minimal: ok"
