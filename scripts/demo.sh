#!/usr/bin/env bash
# The main job: installs what is needed, builds both trees, builds the example
# installers with veltpack and, under Wine (headless), shows what the bare
# stub says without an archive and with a bad switch, then installs each
# example in automatic mode, shows the files it placed, its uninstall key and
# its shortcuts, and uninstalls it through the key's QuietUninstallString,
# showing that everything went, the uninstaller itself included.
# Screenshots and listings go to build/demo/. A failed step says what went
# wrong and ends the script with a non-zero exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash tests/demo/run.sh build/host build/win32 build/demo
