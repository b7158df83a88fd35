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
