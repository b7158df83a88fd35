#!/usr/bin/env bash
# The Windows tier's runner under Wine: every CTest of tests/windows calls it.
#
#   wine.sh prefix-setup     (the wine_prefix fixture's setup) a fresh 64-bit
#                            prefix, a warm wineserver (a program then starts in
#                            tens of milliseconds instead of half a second), the
#                            session up (Wine rebuilds its display devices at
#                            session start, so fixtures written later stay), and
#                            the System32 flavour of the test nvapi64.dll
#   wine.sh prefix-cleanup   (its cleanup) stops the server, removes the prefix
#                            and the tests' work folders
#   wine.sh run NAME [--host FILE]... [--host-into SUBFOLDER FILE]... [--cwd FILE]...
#               [--system32 FLAVOUR] [--as FILE_NAME] -- EXE [ARGS...]
#                            runs a Windows program as test NAME, in a fresh work
#                            folder of its own: the current directory is
#                            NAME/cwd (empty but for the --cwd files); with
#                            --host files (or --as) the program is copied into
#                            NAME/host beside them and run from there, as a host
#                            application beside its DLL (--host-into: a file in
#                            a subfolder there); --system32 puts that
#                            flavour of nvapi64.dll (none, noentry, planted) in
#                            System32 for the run and the System32 one back
#                            after (the test holds the wine_system32 lock).
#                            Passes on exit code 0; a non-zero exit, a crash or
#                            a hang (120 s) fails it. The program's output is
#                            printed once it has ended.
#   wine.sh reg ARGS...      Wine's `reg` as a step (per-test fixtures)
#
# From CTest's environment: WINEPREFIX; KX_WINE_WORK, the folder for the work
# folders; KX_NVAPI_DIR, the test nvapi64.dll flavours (system/, planted/,
# noentry/; control exports: tests/windows/nvapi/SimNvApiControl.h);
# KX_WINE_DISPLAY, an X display for the desktop tier (unset: none).
set -euo pipefail

: "${WINEPREFIX:?set by the test (tests/windows/CMakeLists.txt)}"
: "${KX_WINE_WORK:?set by the test}"
: "${KX_NVAPI_DIR:?set by the test}"
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
# mscoree/mshtml: no Mono or Gecko install dialogs; winedbg disabled, so that a
# crash ends the program with a failing exit code instead of a debugger's 0.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Headless, but for the desktop tier: there KX_WINE_DISPLAY names an Xvfb
# display, since Wine makes no window without a display driver.
unset DISPLAY WAYLAND_DISPLAY
[ -n "${KX_WINE_DISPLAY:-}" ] && export DISPLAY="$KX_WINE_DISPLAY"
SYSTEM32="$WINEPREFIX/drive_c/windows/system32"

fail() { echo "wine.sh: $*" >&2; exit 1; }

since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }'; }

install_nvapi() {  # install_nvapi system|planted|noentry|none
  rm -f "$SYSTEM32/nvapi64.dll"
  case "$1" in
    none) ;;
    system|planted|noentry) cp "$KX_NVAPI_DIR/$1/nvapi64.dll" "$SYSTEM32/nvapi64.dll" ;;
    *) fail "unknown nvapi64.dll flavour '$1'" ;;
  esac
}

stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

prefix_setup() {
  local start log
  start=$(date +%s.%N)
  command -v wine >/dev/null && command -v wineserver >/dev/null || fail "wine not found (scripts/bootstrap windows)"
  # What an earlier run that was cut short left behind.
  if [ -d "$WINEPREFIX" ]; then
    stop_server
    rm -rf "$WINEPREFIX"
  fi
  rm -rf "$KX_WINE_WORK"
  mkdir -p "$WINEPREFIX" "$KX_WINE_WORK"
  log="$KX_WINE_WORK/wineboot.log"
  # Nothing that outlives this test may hold CTest's output pipe: the server
  # and the session's processes write to files only.
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot --init </dev/null >"$log" 2>&1 || { cat "$log"; fail "prefix creation failed"; }
  [ -d "$SYSTEM32" ] || fail "no $SYSTEM32 in the new prefix"
  install_nvapi system
  echo "prefix $WINEPREFIX ready in $(since "$start")s"
}

prefix_cleanup() {
  [ -d "$WINEPREFIX" ] && stop_server
  rm -rf "$WINEPREFIX" "$KX_WINE_WORK"
  rmdir --ignore-fail-on-non-empty "$(dirname "$WINEPREFIX")" "$(dirname "$KX_WINE_WORK")" 2>/dev/null || true
}

run() {
  local name="$1" exe="" as="" flavour="" arg
  local -a host=() into=() cwd=()
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --host) host+=("$2"); shift 2 ;;
      --host-into) into+=("$2" "$3"); shift 3 ;;
      --cwd) cwd+=("$2"); shift 2 ;;
      --system32) flavour="$2"; shift 2 ;;
      --as) as="$2"; shift 2 ;;
      --) shift; break ;;
      *) fail "run: unknown option '$1'" ;;
    esac
  done
  [ $# -gt 0 ] || fail "run $name: no program"
  exe="$(realpath "$1")"  # the program runs from its work folder
  shift
  [ -d "$SYSTEM32" ] || fail "no prefix at $WINEPREFIX (the wine_prefix fixture sets it up)"

  local work="$KX_WINE_WORK/$name"
  rm -rf "$work"
  mkdir -p "$work/cwd"
  for arg in "${cwd[@]}"; do cp "$arg" "$work/cwd/"; done
  if [ ${#host[@]} -gt 0 ] || [ ${#into[@]} -gt 0 ] || [ -n "$as" ]; then
    mkdir -p "$work/host"
    for arg in "${host[@]}"; do cp "$arg" "$work/host/"; done
    for ((i = 0; i < ${#into[@]}; i += 2)); do
      mkdir -p "$work/host/${into[i]}"
      cp "${into[i + 1]}" "$work/host/${into[i]}/"
    done
    cp "$exe" "$work/host/${as:-$(basename "$exe")}"
    exe="$work/host/${as:-$(basename "$exe")}"
  fi
  if [ -n "$flavour" ]; then
    install_nvapi "$flavour"
    trap 'install_nvapi system' EXIT
  fi

  local log="$work/output.log" start status=0 crashed=0 seconds
  start=$(date +%s.%N)
  (cd "$work/cwd" && exec timeout -k 10 120 wine "$exe" "$@") </dev/null >"$log" 2>&1 || status=$?
  # Under load Wine now and then ends at once, silently, before the program
  # starts (exit 1 within milliseconds, nothing written): that start is tried
  # once more, and said. A program that ran and failed is never run again.
  if [ "$status" -ne 0 ] && [ ! -s "$log" ] && awk -v t="$(since "$start")" 'BEGIN { exit !(t < 0.5) }'; then
    echo "$name: wine ended at once with exit $status and no output; starting it once more"
    status=0
    start=$(date +%s.%N)
    (cd "$work/cwd" && exec timeout -k 10 120 wine "$exe" "$@") </dev/null >"$log" 2>&1 || status=$?
  fi
  seconds=$(since "$start")
  sed 's/\r$//' "$log"
  # With winedbg disabled a crash exits non-zero; Wine also says so on stderr,
  # which catches a crash whose exit code got lost.
  grep -qE '^wine: Unhandled|^Unhandled exception' "$log" && crashed=1
  [ "$status" -eq 0 ] && [ "$crashed" -eq 1 ] && status=99
  case "$status" in
    0) echo "$name: passed in ${seconds}s" ;;
    124|137) echo "$name: hung (killed after 120 s)" ;;
    *) echo "$name: $([ "$crashed" -eq 1 ] && echo "crashed, ")exit $status after ${seconds}s" ;;
  esac
  return "$status"
}

case "${1:-}" in
  prefix-setup) prefix_setup ;;
  prefix-cleanup) prefix_cleanup ;;
  run) shift; run "$@" ;;
  reg)
    shift
    log="$KX_WINE_WORK/reg.$$.log"
    status=0
    wine reg "$@" </dev/null >"$log" 2>&1 || status=$?
    sed 's/\r$//' "$log"
    rm -f "$log"
    exit "$status" ;;
  *) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 2 ;;
esac
