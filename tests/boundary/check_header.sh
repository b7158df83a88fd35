#!/usr/bin/env bash
# The public header declares, with KXILLUM_API, exactly the names of the .def
# file. (def_names.c proves the other half by compiler: each .def name is
# declared and links.)
# Usage: check_header.sh HEADER DEF_FILE
set -euo pipefail
header=$1
def=$2
expected=$(awk '{ sub(/;.*/, "") } $1 == "EXPORTS" { on = 1; next } on && NF { print $1 }' "$def" | LC_ALL=C sort)
# Comments and preprocessor lines dropped, the rest cut into statements at ';':
# each statement that holds KXILLUM_API names its function before the first '('.
declared=$(awk '
  { text = text $0 "\n" }
  END {
    while ((start = index(text, "/*")) > 0) {
      rest = substr(text, start + 2)
      stop = index(rest, "*/")
      text = substr(text, 1, start - 1) " " (stop > 0 ? substr(rest, stop + 2) : "")
    }
    gsub(/\/\/[^\n]*/, "", text)
    n = split(text, lines, "\n")
    code = ""
    for (i = 1; i <= n; ++i) if (lines[i] !~ /^[ \t]*#/) code = code " " lines[i]
    count = split(code, statements, ";")
    for (i = 1; i <= count; ++i) {
      s = statements[i]
      if (s !~ /(^|[^A-Za-z0-9_])KXILLUM_API([^A-Za-z0-9_]|$)/) continue
      if (match(s, /[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/) == 0) { print "UNREADABLE:" s; continue }
      head = substr(s, 1, RSTART + RLENGTH - 1)
      sub(/[ \t]*\($/, "", head)
      sub(/.*[^A-Za-z0-9_]/, "", head)
      print head
    }
  }' "$header" | LC_ALL=C sort)
if [ "$declared" != "$expected" ]; then
  echo "KXILLUM_API declarations of $header differ from $def:"
  diff <(echo "$expected") <(echo "$declared") || true
  exit 1
fi
echo "header: declares the $(wc -l <<<"$expected") names of $(basename "$def"), nothing else"
