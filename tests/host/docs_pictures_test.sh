#!/usr/bin/env bash
# The pictures of the documentation: every picture a page names is in
# docs/images, every picture there is shown by a page, and none is blank
# (a picture of a single colour is a screen that was not drawn).
#
# Usage: tests/host/docs_pictures_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: docs_pictures_test.sh SOURCE_DIR}
docs=$root/docs
identify=/usr/bin/identify
[ -x "$identify" ] || { echo "no $identify (imagemagick; run scripts/setup.sh)" >&2; exit 1; }
failed=0

named=$(grep -oh '](images/[^)]*)' "$docs"/*.md | sed 's/^](images\///; s/)$//' | sort -u)
[ -n "$named" ] || { echo "no page of docs/ shows a picture" >&2; exit 1; }
while IFS= read -r name; do
  if [ ! -f "$docs/images/$name" ]; then
    echo "docs name images/$name, which is not in docs/images" >&2
    failed=1
  fi
done <<<"$named"

shopt -s nullglob
for png in "$docs"/images/*.png; do
  name=${png##*/}
  if ! grep -qx "$name" <<<"$named"; then
    echo "docs/images/$name is shown by no page" >&2
    failed=1
  fi
  colours=$("$identify" -format '%k' "$png" 2>/dev/null || echo 0)
  if [ "$colours" -le 1 ]; then
    echo "docs/images/$name is blank or unreadable ($colours colours)" >&2
    failed=1
  fi
done
exit "$failed"
