# kxillum.exe under Wine. Sourced by scripts/wine-test in its Wine session (its
# header documents what is set and which functions exist). The tool, its DLL
# and the driver program sit side by side, as a user would unpack them.
cli_dir="$TIER_TMP/cli"
mkdir -p "$cli_dir" || true
cp "$BUILD/tests/windows/cli/win_cli_list.exe" "$BUILD/tests/windows/cli/win_cli_nvidia.exe" \
   "$BUILD/tests/windows/discovery/kxtest_wmi.dll" "$BUILD/tools/kxillum/kxillum.exe" "$BUILD/KxIllumLib.dll" \
   "$cli_dir/" || true
install_nvapi system
(cd "$cli_dir" && wine_run cli.kxillum_list "$cli_dir/win_cli_list.exe") || true
# Two NVIDIA boards and an AMD one: sizes from the test WMI provider, which the
# tool's process reads from the driver's scenario file; the test nvapi64.dll
# from System32 behind the NVIDIA adapters.
(cd "$cli_dir" && wine_run cli.kxillum_nvidia "$cli_dir/win_cli_nvidia.exe") || true

# The Windows zip that `cpack -G ZIP` makes from this build: the DLL, its import
# library, the header, kxillum.exe, README and LICENSE.
cli_zip_check() {
  local pack="$TIER_TMP/cli-pack" listing f
  rm -rf "$pack" && mkdir -p "$pack"
  (cd "$pack" && cpack -G ZIP --config "$BUILD/CPackConfig.cmake" -B "$pack" >"$pack/cpack.log" 2>&1) || { cat "$pack/cpack.log"; return 1; }
  listing="$(cd "$pack" && cmake -E tar tf KxIllum-*-win64.zip)" || return 1
  echo "$listing"
  for f in bin/KxIllumLib.dll bin/kxillum.exe lib/libKxIllumLib.dll.a include/KxIllumLib.h README.md LICENSE \
           lib/cmake/KxIllumLib/KxIllumLibConfig.cmake lib/pkgconfig/kxillum.pc; do
    grep -qx "KxIllum-[0-9.]*-win64/$f" <<<"$listing" || { echo "missing from the zip: $f"; return 1; }
  done
}
shell_check cli.windows_zip cli_zip_check || true
