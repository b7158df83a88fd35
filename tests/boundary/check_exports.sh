#!/usr/bin/env bash
# The shared library exports the names of the .def file and nothing else.
# Usage: check_exports.sh LIBRARY DEF_FILE
set -euo pipefail
lib=$1
def=$2
# The names below EXPORTS, comments (from ';') dropped.
expected=$(awk '{ sub(/;.*/, "") } $1 == "EXPORTS" { on = 1; next } on && NF { print $1 }' "$def" | LC_ALL=C sort)
[ -n "$expected" ] || { echo "no exports found in $def"; exit 1; }
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sed 's/@.*//' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols of $lib differ from $def:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports: the $(wc -l <<<"$expected") names of $(basename "$def"), nothing else"
