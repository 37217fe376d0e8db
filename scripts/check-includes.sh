#!/usr/bin/env bash
# Fails on an include that runs back up. The stub's sources are rooms, one
# folder of src/ each, stacked from the ground up; a file may include a file
# of its own room or of a room below it, never one above. The builder is
# portable: of the stub's rooms it may include only the portable ones, and
# its own rooms (folders of builder/) stack the same way.
# docs/architecture.md says what each room holds.
#   scripts/check-includes.sh [TREE]     TREE: a checkout (default: this one)
set -euo pipefail
tree=${1:-$(dirname "$0")/..}

# The stub's rooms, from the ground up.
rooms=(core archive platform run ui install uninstall driver)
# The rooms of src/ that builder/ may include.
builder_rooms=(core archive)
# The builder's own rooms, from the ground up.
builder_floors=(pe sources writer signing project commands cli)

declare -A floor=()
for i in "${!rooms[@]}"; do floor[${rooms[$i]}]=$i; done
declare -A builder_may=()
for room in "${builder_rooms[@]}"; do builder_may[$room]=1; done
declare -A builder_floor=()
for i in "${!builder_floors[@]}"; do builder_floor[${builder_floors[$i]}]=$i; done

[ -d "$tree/src" ] || { echo "check-includes: $tree has no src/" >&2; exit 2; }

faults=0
fault() {
  echo "check-includes: $1" >&2
  faults=$((faults + 1))
}

# Every include that names a folder, as FILE<TAB>LINE<TAB>FOLDER<TAB>PATH.
includes() {
  find "$@" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' -o -name '*.rc' \) \
    -print0 | sort -z | xargs -0 -r awk '
      match($0, /^[ \t]*#[ \t]*include[ \t]*["<][^">]*\//) {
        path = $0
        sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", path)
        sub(/[">].*$/, "", path)
        folder = path
        sub(/\/.*$/, "", folder)
        printf "%s\t%d\t%s\t%s\n", FILENAME, FNR, folder, path
      }'
}

while IFS= read -r -d '' file; do
  room=${file#"$tree/src/"}
  room=${room%%/*}
  if [ -z "${floor[$room]+set}" ]; then
    fault "${file#"$tree/"}: src/$room/ is no room of the order in scripts/check-includes.sh"
  fi
done < <(find "$tree/src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

while IFS=$'\t' read -r file line folder path; do
  room=${file#"$tree/src/"}
  room=${room%%/*}
  [ -n "${floor[$room]+set}" ] && [ -n "${floor[$folder]+set}" ] || continue
  if [ "${floor[$folder]}" -gt "${floor[$room]}" ]; then
    fault "${file#"$tree/"}:$line: includes \"$path\": $folder/ is above $room/"
  fi
done < <(includes "$tree/src")

if [ -d "$tree/builder" ]; then
  while IFS= read -r -d '' file; do
    room=${file#"$tree/builder/"}
    room=${room%%/*}
    if [ -z "${builder_floor[$room]+set}" ]; then
      fault "${file#"$tree/"}: builder/$room/ is no room of the builder's order in scripts/check-includes.sh"
    fi
  done < <(find "$tree/builder" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

  while IFS=$'\t' read -r file line folder path; do
    room=${file#"$tree/builder/"}
    room=${room%%/*}
    if [ -n "${floor[$folder]+set}" ]; then
      if [ -z "${builder_may[$folder]+set}" ]; then
        fault "${file#"$tree/"}:$line: includes \"$path\": the builder may include only ${builder_rooms[*]} of src/"
      fi
    elif [ -n "${builder_floor[$folder]+set}" ] && [ -n "${builder_floor[$room]+set}" ] &&
        [ "${builder_floor[$folder]}" -gt "${builder_floor[$room]}" ]; then
      fault "${file#"$tree/"}:$line: includes \"$path\": builder/$folder/ is above builder/$room/"
    fi
  done < <(includes "$tree/builder")
fi

if [ "$faults" -gt 0 ]; then
  echo "check-includes: $faults include(s) run against the order ${rooms[*]} (ground first)" >&2
  exit 1
fi
echo "check-includes: no include runs back up (rooms from the ground: ${rooms[*]}; builder: ${builder_floors[*]})"
