#!/usr/bin/env bash
# The MSVC import library against the .def file it is made from:
#   check_msvc_lib.sh READOBJ NM LIB HOST_EXE DEF_FILE
# - LIB's members import exactly the .def's names from KxIllumLib.dll, each
#   with its __imp_ pointer and its call thunk;
# - HOST_EXE, linked by lld-link through LIB and calling every export, imports
#   exactly those names from KxIllumLib.dll, each with the .def's ordinal as its hint.
set -euo pipefail
readobj="$1" nm="$2" lib="$3" exe="$4" def="$5"

same() {  # same WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "$1 differs from $def:"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    return 1
  fi
  echo "$1: as the .def says"
}

# ordinal:name per export, in name order.
expected="$(awk '{ sub(/;.*/, "") } $1 == "EXPORTS" { on = 1; next } on && NF { sub(/^@/, "", $2); print $2 ":" $1 }' "$def" |
  LC_ALL=C sort -t: -k2)"
names="$(cut -d: -f2 <<<"$expected")"

# The members: one short import member per export, for KxIllumLib.dll.
members="$("$readobj" "$lib" | awk '
  /^File: / { file = $2 } /^Format: / { format = $2 }
  /^Symbol: __imp_/ && format == "COFF-import-file" { sub(/^__imp_/, "", $2); print file ":" $2 }' | LC_ALL=C sort -t: -k2)"
same "import members (dll:name)" "$(sed 's/^/KxIllumLib.dll:/' <<<"$names")" "$members"
# The symbols a linker finds: __imp_NAME and NAME, for the exports only.
imp="$("$nm" "$lib" 2>/dev/null | awk '$2 == "T" && $3 ~ /^__imp_/ { sub(/^__imp_/, "", $3); print $3 }' | LC_ALL=C sort)"
thunks="$("$nm" "$lib" 2>/dev/null | awk '$2 == "T" && $3 !~ /^__imp_/ { print $3 }' | LC_ALL=C sort)"
same "__imp_ symbols" "$names" "$imp"
same "call thunks" "$names" "$thunks"

# The linked host's import table: name (hint) under KxIllumLib.dll.
imports="$("$readobj" --coff-imports "$exe" | awk '
  /^  Name: / { dll = $2 }
  /^  Symbol: / && dll == "KxIllumLib.dll" { gsub(/[()]/, "", $3); print $3 ":" $2 }' | LC_ALL=C sort -t: -k2)"
same "imports of $(basename "$exe") from KxIllumLib.dll (ordinal:name)" "$expected" "$imports"
