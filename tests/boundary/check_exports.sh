#!/usr/bin/env bash
# The shared library exports the nine functions and nothing else.
set -euo pipefail
lib=$1
expected="KxFreeIllumLib
KxGetIllumDevicesControl
KxGetIllumDevicesInfo
KxGetIllumVgaInfo
KxGetIllumZonesControl
KxGetIllumZonesInfo
KxInitIllumLib
KxSetIllumDevicesControl
KxSetIllumZonesControl"
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the nine:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports: the nine, nothing else"
