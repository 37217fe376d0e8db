#!/usr/bin/env bash
# The release archives in dist/: velt-VERSION-Linux.deb and .tar.gz (the
# Linux veltpack with the stub and the docs) and velt-VERSION-win32.zip
# (veltpack.exe with the stub and the docs), each with a .sha256 beside it.
# The .deb is then checked as a user gets it (scripts/check-deb.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --tool
rm -rf dist
mkdir -p dist
(cd build/tool-win32 && cpack -B "$PWD/../../dist" >/dev/null)
(cd build/tool-host && cpack -B "$PWD/../../dist" >/dev/null)
rm -rf dist/_CPack_Packages
bash scripts/check-deb.sh dist/velt-*-Linux.deb
ls -l dist
