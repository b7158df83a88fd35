#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, then the README's C host built
# against what was installed, once through find_package(KxIllumLib) and once
# through pkg-config (from the tree moved elsewhere), and the installed
# kxillum run. Every step checks what it produced.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR C_COMPILER [EXTRA_C_FLAGS]
set -euo pipefail
build="$1" src="$2" work="$3" libdir="$4" cc="$5" extra="${6:-}"

fail() { echo "consumer_test: $*" >&2; exit 1; }
# loads_installed PROGRAM: the library it resolves is the installed one.
loads_installed() {
  local resolved
  resolved="$(ldd "$1" | awk '$1 == "libKxIllumLib.so.0" { print $3 }')"
  [ -n "$resolved" ] && [ "$(realpath "$resolved")" = "$(realpath "$prefix/$libdir/libKxIllumLib.so")" ]
}
rm -rf "$work"
mkdir -p "$work/home"
prefix="$work/prefix"
export HOME="$work/home" KXILLUM_STATE="$work/state.db"
unset KXILLUM_RIG XDG_STATE_HOME PKG_CONFIG_PATH

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "install failed"; }
for f in include/KxIllumLib.h "$libdir/libKxIllumLib.so" bin/kxillum \
         "$libdir/cmake/KxIllumLib/KxIllumLibConfig.cmake" "$libdir/cmake/KxIllumLib/KxIllumLibConfigVersion.cmake" \
         "$libdir/cmake/KxIllumLib/KxIllumLibTargets.cmake" "$libdir/pkgconfig/kxillum.pc" \
         share/doc/KxIllum/LICENSE share/doc/KxIllum/README.md share/kxillum/rigs/default.json; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
cmp -s "$src/include/KxIllumLib.h" "$prefix/include/KxIllumLib.h" || fail "installed header differs"
# The versioned names, as hosts link and load them: the link name and the SONAME point at the one file.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -f "$prefix/$libdir/libKxIllumLib.so.$version" ] && [ -L "$prefix/$libdir/libKxIllumLib.so.0" ] \
  && [ -L "$prefix/$libdir/libKxIllumLib.so" ] || fail "libKxIllumLib.so, .so.0 and .so.$version were not installed"
soname="$(objdump -p "$prefix/$libdir/libKxIllumLib.so" | awk '$1 == "SONAME" { print $2 }')"
[ "$soname" = "libKxIllumLib.so.0" ] || fail "SONAME is '$soname'"

expected="adapter 1 zone 0: red, 100%
adapter 2 zone 0: 100%"

# find_package(KxIllumLib) and the imported target.
cmake -S "$src/tests/install/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$extra" \
  -DKXILLUM_HOST_SOURCE="$src/examples/host.c" >"$work/configure.log" || { cat "$work/configure.log" >&2; fail "configure failed"; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log" >&2; fail "build failed"; }
loads_installed "$work/cmake-build/host" || fail "host does not load the installed library"
out="$("$work/cmake-build/host")"
[ "$out" = "$expected" ] || fail "host printed: $out"

# The installed tool sees what the host wrote, through the same state file.
loads_installed "$prefix/bin/kxillum" || fail "kxillum does not load the installed library"
zone="$("$prefix/bin/kxillum" --json get 1 0)"
grep -q '"color0": "#FF0000"' <<<"$zone" || fail "kxillum get 1 0: $zone"
grep -q '"brightness0": 100' <<<"$zone" || fail "kxillum get 1 0: $zone"

# pkg-config, with the installed tree moved: the .pc file names its prefix relative to itself.
moved="$work/moved"
mv "$prefix" "$moved"
export PKG_CONFIG_PATH="$moved/$libdir/pkgconfig"
[ "$(pkg-config --modversion kxillum)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] || fail "pkg-config version"
# shellcheck disable=SC2046
"$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror $extra "$src/examples/host.c" -o "$work/host-pc" \
  $(pkg-config --cflags --libs kxillum) -Wl,-rpath,"$(pkg-config --variable=libdir kxillum)" || fail "pkg-config build failed"
rm -f "$KXILLUM_STATE" "$KXILLUM_STATE-wal" "$KXILLUM_STATE-shm"
out="$("$work/host-pc")"
[ "$out" = "$expected" ] || fail "pkg-config host printed: $out"
"$moved/bin/kxillum" list | grep -q "NVIDIA GeForce RTX 3090" || fail "moved kxillum list"

# README.md's own commands for the host in C, as a reader runs them from the source tree: the
# shell block of "A host in C" ($ lines run in one shell, the other lines are its output).
reader="$work/reader"
mkdir -p "$reader/home" "$reader/build" "$reader/bin"
ln -s "$src/examples" "$reader/examples"
ln -s "$build" "$reader/build/native"
# The reader's cc is this build's compiler, with the sanitizer flags a sanitized library needs its hosts to have.
printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$cc" "$extra" >"$reader/bin/cc"
chmod +x "$reader/bin/cc"
block="$(sed -n '/^## A host in C/,/^## [^A]/p' "$src/README.md" | awk '/^```/ { n++; next } n == 3 { print }')"
[ -n "$block" ] || fail "README.md's \"A host in C\" has no shell block"
shown="$(grep -v '^\$ ' <<<"$block")"
ran="$(cd "$reader" && env -u PKG_CONFIG_PATH -u KXILLUM_STATE HOME="$reader/home" PATH="$reader/bin:$PATH" \
  bash -e <<<"$(sed -n 's/^\$ //p' <<<"$block")")" \
  || fail "README.md's commands failed: $ran"
[ "$ran" = "$shown" ] || fail "README.md's commands printed: $ran (the README shows: $shown)"
echo "consumer_test: installed tree, find_package, pkg-config and kxillum all good"
