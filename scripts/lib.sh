# Shared by the scripts in this folder; sourced, never run:
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# Every build goes through a preset of CMakePresets.json: `cmake --preset X`,
# or `cmake --preset X -B DIR` where a script is pointed at a folder of its
# own, so that no script spells a preset's compilers, build type or flags.

# The repository's root.
KX_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KX_START=$(date +%s)

# step TEXT: a heading with the seconds since the script started.
step() { printf '\n== %s (%ss)\n' "$*" "$(( $(date +%s) - KX_START ))"; }

# die TEXT: the script's name and TEXT on stderr, exit 2 (could not run).
die() { echo "$(basename "$0"): $*" >&2; exit 2; }

# bootstrap GROUP...: what scripts/bootstrap installs for these groups.
bootstrap() { "$KX_SRC/scripts/bootstrap" "$@"; }

# need_tools GROUP TOOL...: each TOOL on PATH, or say which bootstrap group brings it.
need_tools() {
  local group="$1" tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "'$tool' not found (scripts/bootstrap $group)"
  done
}

# preset_dir NAME: the binary directory of configure preset NAME.
preset_dir() { cmake -DPRESET="$1" -P "$KX_SRC/scripts/preset-dir.cmake"; }

# configure PRESET [DIR]: configures PRESET (in DIR instead of its own folder
# when given) unless that folder is configured already.
configure() {
  local preset="$1" dir="${2:-}"
  if [ -z "$dir" ]; then
    [ -f "$(preset_dir "$preset")/CMakeCache.txt" ] || (cd "$KX_SRC" && cmake --preset "$preset" >/dev/null)
  else
    [ -f "$dir/CMakeCache.txt" ] || (cd "$KX_SRC" && cmake --preset "$preset" -B "$dir" >/dev/null)
  fi
}

# usage: the script's header comment (the lines after the shebang that start
# with '#'), without the '#', so that --help and the header are one text.
usage() { awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"; }

# parse_options [--positional | --pass-rest] OPTION... -- "$@"
# Reads a script's options. An OPTION is NAME for a flag (--NAME sets
# opt_NAME=1, else 0) or NAME= for an option with a value (--NAME VALUE sets
# opt_NAME; a value set before the call is its default); dashes in NAME become
# underscores. -h and --help print usage and exit 0. Whatever else there is:
#   (default)     is an error (exit 2);
#   --positional  an unknown option is an error, any other argument goes to ARGS;
#   --pass-rest   it and everything after it go to ARGS, for the script to hand on.
parse_options() {
  local mode=strict
  case "${1:-}" in --positional|--pass-rest) mode="${1#--}"; shift ;; esac
  local -a flags=() values=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in *=) values+=("${1%=}") ;; *) flags+=("$1") ;; esac
    shift
  done
  [ $# -gt 0 ] || die "parse_options: no '--' before the arguments"
  shift
  local name var
  for name in "${flags[@]}"; do
    var="opt_${name//-/_}"
    printf -v "$var" '%s' 0
  done
  ARGS=()
  while [ $# -gt 0 ]; do
    case "$1" in -h|--help) usage; exit 0 ;; esac
    name="${1#--}"
    var="opt_${name//-/_}"
    if [ "$name" != "$1" ] && [[ " ${flags[*]} " == *" $name "* ]]; then
      printf -v "$var" '%s' 1
      shift
      continue
    fi
    if [ "$name" != "$1" ] && [[ " ${values[*]} " == *" $name "* ]]; then
      [ $# -ge 2 ] || die "$1 needs a value"
      printf -v "$var" '%s' "$2"
      shift 2
      continue
    fi
    case "$mode" in
      strict) die "unknown argument '$1'" ;;
      positional) [ "${1#-}" = "$1" ] || die "unknown option '$1'"; ARGS+=("$1"); shift ;;
      pass-rest) ARGS=("$@"); break ;;
    esac
  done
}

# build_dir PRESET: sets BUILD to the folder given by --build-dir (opt_build_dir),
# else to the preset's own, and configures PRESET there unless --no-build
# (opt_no_build) says to use what it holds.
build_dir() {
  BUILD=""
  [ -z "${opt_build_dir:-}" ] || BUILD="$(realpath -m "$opt_build_dir")"
  [ "${opt_no_build:-0}" -eq 1 ] || configure "$1" "$BUILD"
  BUILD="${BUILD:-$(preset_dir "$1")}"
}
