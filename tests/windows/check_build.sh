#!/usr/bin/env bash
# Checks of what the MinGW build made, without Wine:
#   check_build.sh exports OBJDUMP DLL DEF_FILE   the export table holds exactly
#                                                 the .def's names and ordinals
#   check_build.sh imports OBJDUMP DLL            only Windows system DLLs imported
#   check_build.sh program OBJDUMP EXE            a GUI-subsystem program importing only
#                                                 system DLLs and KxIllumLib.dll
#   check_build.sh size DLL BUDGET BUILD_TYPE     at most BUDGET bytes (stripped builds)
#   check_build.sh zip BUILD_DIR SOURCE_DIR       the Windows zip that `cpack -G ZIP` makes, and the
#                                                 MinGW-w64 build lines of its README run in it
set -euo pipefail

check_exports() {
  local objdump="$1" dll="$2" def="$3" expected actual
  # ordinal:name in name order (the PE name table is sorted), then the count.
  expected="$(awk '{ sub(/;.*/, "") } $1 == "EXPORTS" { on = 1; next } on && NF { sub(/^@/, "", $2); print $2 ":" $1 }' "$def" |
    LC_ALL=C sort -t: -k2)"
  expected="$expected"$'\n'"functions:$(wc -l <<<"$expected")"
  actual="$("$objdump" -p "$dll" | awk '
    /^Ordinal Base/ { base = $3 }
    /^Export Address Table -- / { in_eat = 1; next }
    /^\[Ordinal\/Name Pointer\] Table/ { in_eat = 0; in_names = 1; next }
    in_eat && /^\t\[/ { functions++ }
    in_names && /^\t\[/ { gsub(/[][]/, " "); print ($1 + base) ":" $2; next }
    in_names && !/^\t\[/ { in_names = 0 }
    END { print "functions:" functions }')"
  if [ "$actual" != "$expected" ]; then
    echo "export table of $dll differs from $def:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    return 1
  fi
  echo "$actual"
}

# No MinGW runtime DLL may travel with the library.
check_imports() {
  local objdump="$1" dll="$2" names bad=0 name
  names="$("$objdump" -p "$dll" | awk '/^\tDLL Name: / { print $3 }')"
  [ -n "$names" ] || { echo "no imports found in $dll"; return 1; }
  while read -r name; do
    case "${name,,}" in
      kernel32.dll|advapi32.dll|setupapi.dll|ole32.dll|oleaut32.dll|msvcrt.dll|user32.dll|ucrtbase.dll|api-ms-win-crt-*.dll)
        echo "ok   $name" ;;
      *) echo "BAD  $name"; bad=1 ;;
    esac
  done <<<"$names"
  return "$bad"
}

# The windowless program: subsystem 2 (Windows GUI), so Windows makes no
# console for it, and nothing imported but the system's DLLs and ours.
check_program() {
  local objdump="$1" exe="$2" dump subsystem names bad=0 name
  dump="$("$objdump" -p "$exe")"
  subsystem="$(awk '$1 == "Subsystem" { print $2 }' <<<"$dump")"
  echo "subsystem $subsystem ($(awk '$1 == "Subsystem" { $1 = $2 = ""; print }' <<<"$dump" | xargs))"
  [ "$subsystem" = 00000002 ] || { echo "not the GUI subsystem"; bad=1; }
  names="$(awk '/^\tDLL Name: / { print $3 }' <<<"$dump")"
  while read -r name; do
    case "${name,,}" in
      kernel32.dll|advapi32.dll|user32.dll|shell32.dll|ws2_32.dll|mswsock.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll|kxillumlib.dll)
        echo "ok   $name" ;;
      *) echo "BAD  $name"; bad=1 ;;
    esac
  done <<<"$names"
  echo "$exe: $(stat -c %s "$exe") bytes"
  return "$bad"
}

# A size budget for the stripped builds (no iostreams, no locale, no printf
# family in the library).
check_size() {
  local dll="$1" budget="$2" type="$3" bytes
  bytes=$(stat -c %s "$dll")
  echo "$dll: $bytes bytes, build type ${type:-none}, budget $budget bytes"
  case "$type" in
    Release|MinSizeRel) [ "$bytes" -le "$budget" ] ;;
    *) echo "not a stripped build: budget not applied" ;;
  esac
}

# The DLL, its import library, the header, kxillum.exe and kxillumw.exe, README and LICENSE,
# the CMake package and the pkg-config file; for MSVC hosts the .lib and the
# .def, the C examples, and the Windows README as README.md.
check_zip() {
  local build="$1" source="$2" pack listing f
  pack="$build/tests/windows/zip-check"
  rm -rf "$pack" && mkdir -p "$pack"
  (cd "$pack" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$pack" >"$pack/cpack.log" 2>&1) || { cat "$pack/cpack.log"; return 1; }
  listing="$(cd "$pack" && cmake -E tar tf KxIllum-*-win64.zip)" || return 1
  echo "$listing"
  for f in bin/KxIllumLib.dll bin/kxillum.exe bin/kxillumw.exe lib/libKxIllumLib.dll.a include/KxIllumLib.h README.md LICENSE \
           lib/cmake/KxIllumLib/KxIllumLibConfig.cmake lib/pkgconfig/kxillum.pc; do
    grep -qx "KxIllum-[0-9.]*-win64/$f" <<<"$listing" || { echo "missing from the zip: $f"; return 1; }
  done
  for f in lib/KxIllumLib.lib lib/KxIllumLib.def examples/loadlibrary.c examples/host.c; do
    grep -qx "KxIllum-[0-9.]*-win64/$f" <<<"$listing" || { echo "missing from the zip: $f"; return 1; }
  done
  (cd "$pack" && cmake -E tar xf KxIllum-*-win64.zip) || return 1
  cmp "$pack"/KxIllum-*-win64/README.md "$source/docs/windows-package.md" || { echo "the zip's README.md is not docs/windows-package.md"; return 1; }
  cmp "$pack"/KxIllum-*-win64/lib/KxIllumLib.lib "$build/KxIllumLib.lib" || { echo "the zip's KxIllumLib.lib is not the build's"; return 1; }
  # The README's MinGW-w64 build lines, as written, in the unpacked zip.
  local line built=0
  while read -r line; do
    echo "\$ $line"
    (cd "$pack"/KxIllum-*-win64 && eval "$line") || { echo "the README's command failed in the zip"; return 1; }
    built=$((built + 1))
  done < <(grep '^x86_64-w64-mingw32-gcc ' "$source/docs/windows-package.md")
  [ "$built" -ge 2 ] || { echo "the README shows $built MinGW-w64 build lines, not the two examples'"; return 1; }
  rm -rf "$pack"
}

case "${1:-}" in
  exports|imports|program|size|zip) check="check_$1"; shift; "$check" "$@" ;;
  *) sed -n '2,11p' "$0"; exit 2 ;;
esac
