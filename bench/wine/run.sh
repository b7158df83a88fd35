#!/usr/bin/env bash
# KxInitIllumLib with 4 adapters against 4 bare WMI queries, under Wine, in a
# fresh prefix of its own that is thrown away afterwards. Uses the MinGW build
# (KxIllumLib.dll, the test WMI provider kxtest_wmi.dll and the System32 test
# nvapi64.dll) and compiles the measuring program beside them, linking the
# Windows tier's registry fixtures. Prints the program's figures and a verdict
# against the 1.1 target; exit 1 when it is missed, 2 when it cannot run.
#
# Usage: bench/wine/run.sh [MINGW_BUILD_DIR] [ROUNDS] [CALLS_PER_ROUND]
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(realpath -m "${1:-$SRC/build/mingw}")"
rounds="${2:-7}"
calls="${3:-20}"
CXX=x86_64-w64-mingw32-g++-posix

for tool in wine wineserver "$CXX"; do
  command -v "$tool" >/dev/null || { echo "not measured: '$tool' not found (scripts/bootstrap windows)"; exit 2; }
done
if [ ! -f "$SRC/tests/windows/discovery/Fixtures.cpp" ] || [ ! -f "$SRC/tests/windows/discovery/TestWmiProvider.cpp" ]; then
  echo "not measured: the Windows tier's registry fixtures or test WMI provider are not there"
  exit 2
fi

# The preset's settings, in its own folder or another one.
[ -f "$BUILD/CMakeCache.txt" ] || (cd "$SRC" && cmake --preset mingw -B "$BUILD" >/dev/null)
cmake --build "$BUILD" --target KxIllumLib kxtest_wmi kxillum_test_nvapi >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/kxillum-wine-bench.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

host="$work/host"
mkdir -p "$host" "$WINEPREFIX"
cp "$BUILD/KxIllumLib.dll" "$BUILD/tests/windows/discovery/kxtest_wmi.dll" "$host/"
# Static, like the tier's programs (no MinGW runtime DLL to find), and linked
# to the DLL through its import library.
"$CXX" -std=c++20 -O2 -Wall -Wextra -Werror -static -static-libgcc -static-libstdc++ \
  -I"$SRC" -I"$SRC/include" \
  "$SRC/bench/wine/init_vs_wmi.cpp" "$SRC/tests/windows/discovery/Fixtures.cpp" \
  "$BUILD/libKxIllumLib.dll.a" -lsetupapi -lole32 -loleaut32 -ladvapi32 -luser32 -o "$host/init_vs_wmi.exe"

wineserver -p
wine wineboot --init >"$work/wineboot.log" 2>&1 || { echo "not measured: prefix creation failed"; cat "$work/wineboot.log"; exit 2; }
cp "$BUILD/tests/windows/nvapi/system/nvapi64.dll" "$WINEPREFIX/drive_c/windows/system32/nvapi64.dll"

out="$work/out"
if ! (cd "$host" && timeout -k 10 600 wine "$host/init_vs_wmi.exe" "$rounds" "$calls") >"$out" 2>&1; then
  echo "not measured: the program failed"
  cat "$out"
  exit 2
fi
grep -v '^wine: ' "$out" | sed 's/\r$//'
ratio=$(sed -n 's/^ratio: //p' "$out" | tr -d '\r')
awk -v r="$ratio" 'BEGIN { if (r <= 1.1) { print "target <= 1.1: met"; exit 0 } print "target <= 1.1: MISSED"; exit 1 }'
