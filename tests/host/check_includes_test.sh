#!/usr/bin/env bash
# scripts/check-includes.sh on a scratch copy of src/ and builder/: it passes
# on the copy as it is and with includes that run down, and fails, naming the
# file and the rule, on each include planted that runs back up. Every planted
# line goes into a new file, removed again before the next case.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=${VELT_CHECK_INCLUDES:-$root/scripts/check-includes.sh}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree

mkdir -p "$tree"
cp -R "$root/src" "$root/builder" "$tree/"
planted=()

# Writes the include lines to FILE, a new file of the scratch tree.
plant() {
  local file=$1
  shift
  [ ! -e "$tree/$file" ] || { echo "$file is in the tree already" >&2; exit 2; }
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$@" >"$tree/$file"
  planted+=("$tree/$file")
}

# Removes what was planted (and src/extra/, the folder of no room).
fresh() {
  [ ${#planted[@]} -eq 0 ] || rm -f "${planted[@]}"
  planted=()
  rm -rf "$tree/src/extra"
}

failed=0
passed=0
verdict() {
  if [ "$1" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $2" >&2
  fi
}

fresh
if bash "$check" "$tree" >/dev/null; then verdict ok; else verdict no "the tree as it is is refused"; fi

# Includes that run down or stay in their room are no fault.
fresh
plant src/ui/planted.cpp '#include "ui/dialogs.h"' '#include "run/context.h"' \
  '#include "platform/file_stream.h"' '#include "archive/payload.h"' '#include "core/string.h"' \
  '#include <windows.h>' '#include "local.h"'
plant builder/commands/planted.cpp '#include "core/string.h"' '#include "archive/payload.h"' \
  '#include "commands/cli.h"' '#include "project/project.h"' '#include "pe/pe_image.h"'
if bash "$check" "$tree" >/dev/null; then verdict ok; else verdict no "includes that run down are refused"; fi

# Each back-reference: the file it is planted in, its line, and what the
# check must say of it.
cases=(
  'src/core/planted.h|#include "archive/payload.h"|archive/ is above core/'
  'src/archive/planted.cpp|#include "platform/file_stream.h"|platform/ is above archive/'
  'src/platform/planted.cpp|#include "run/context.h"|run/ is above platform/'
  'src/run/planted.cpp|#include "ui/dialogs.h"|ui/ is above run/'
  'src/ui/planted.cpp|#include "install/install_log.h"|install/ is above ui/'
  'src/install/planted.cpp|#include "uninstall/uninstall.h"|uninstall/ is above install/'
  'src/uninstall/planted.cpp|#include "driver/start.h"|driver/ is above uninstall/'
  'src/platform/planted.h|  #  include   "ui/background.h"|ui/ is above platform/'
  'src/core/planted.h|#include <driver/context.h>|driver/ is above core/'
  'builder/project/planted.cpp|#include "platform/file_stream.h"|the builder may include only core archive'
  'builder/writer/planted.h|#include "run/exit_path.h"|the builder may include only core archive'
  'builder/pe/planted.cpp|#include "writer/payload_writer.h"|builder/writer/ is above builder/pe/'
  'builder/project/planted.h|#include "commands/cli.h"|builder/commands/ is above builder/project/'
  'builder/lib/planted.h|#include "core/string.h"|builder/lib/ is no room'
  'src/extra/planted.h|#include "core/string.h"|src/extra/ is no room'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  fresh
  plant "$file" '#include "core/string.h"' "$line"
  if output=$(bash "$check" "$tree" 2>&1); then
    verdict no "$file with '$line' passes"
  elif ! grep -qF "$file" <<<"$output" || ! grep -qF "$expected" <<<"$output"; then
    verdict no "$file with '$line': expected '$expected' for that file, got: $output"
  else
    verdict ok
  fi
done

echo "check-includes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
