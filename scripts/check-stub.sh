#!/usr/bin/env bash
# Checks that the stub is a PE32 i686 GUI program importing only Windows system
# DLLs, and prints its size and imports. Fails the build otherwise.
set -euo pipefail
exe=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
# Only DLLs the system always loads from its own directory (the known DLLs);
# every other one is bound at run time by its full path (platform/system_library.h).
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt)\.dll$'
headers=$($objdump -p "$exe")
grep -q 'file format pei-i386' <<<"$headers" || { echo "check-stub: $exe is not PE32 i386" >&2; exit 1; }
grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers" || { echo "check-stub: $exe is not a GUI program" >&2; exit 1; }
# Large-address-aware, so that on 64-bit Windows a large payload fits.
grep -q 'large address aware' <<<"$headers" || { echo "check-stub: $exe is not large-address-aware" >&2; exit 1; }
dlls=$(grep -E '^[[:space:]]*DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u)
bad=$(grep -Ev "$allowed" <<<"$dlls" || true)
if [ -n "$bad" ]; then
  echo "check-stub: $exe imports non-system DLLs: $bad" >&2
  exit 1
fi
size=$(stat -c %s "$exe")
echo "velt-stub.exe: $size bytes ($(( (size + 1023) / 1024 )) KiB); imports: $(tr '\n' ' ' <<<"$dlls")"
