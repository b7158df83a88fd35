# Discovery on the Win32 platform under Wine. Sourced by scripts/wine-test in
# its Wine session (its header documents what is set and which functions
# exist); every program writes and removes its own registry fixtures, and
# restores the WMI locator's registration when it replaces it.

disc_build="$BUILD/tests/windows/discovery"
disc_solo="$disc_build/win_discovery_solo.exe"

# Wine's own WMI provider: the size of its one controller is read once per
# process, so each size gets a process of its own.
for disc_case in 1MiB:WineMemory1MiBIsRaisedTo4 2047MiB:WineMemory2047MiBIsRaisedTo2048 8GiB:WineMemory8GiBGives4096; do
  wine_run "discovery.wine_wmi.${disc_case%%:*}" "$disc_solo" "${disc_case#*:}" || true
done

# Version 5 reported to one program only, for the location texts of old systems.
disc_appdefaults='HKCU\Software\Wine\AppDefaults\win_discovery_solo.exe'
wine_cmd reg add "$disc_appdefaults" /v Version /d winxp64 /f || true
wine_run discovery.os_version5 "$disc_solo" OsVersion5 || true
wine_cmd reg delete "$disc_appdefaults" /f || true

# The platform operations, WMI through the test provider and the walk over fixtures.
wine_run discovery.win32 "$disc_build/win_discovery.exe" || true

# The inventory through KxIllumLib.dll, found beside its host, with and
# without the test GPU library in System32.
disc_host="$TIER_TMP/discovery-host"
mkdir -p "$disc_host" || true
cp "$disc_build/win_discovery_dll.exe" "$disc_build/kxtest_wmi.dll" "$BUILD/KxIllumLib.dll" "$disc_host/" || true
install_nvapi system
(cd "$disc_host" && wine_run discovery.dll.with_gpu_library "$disc_host/win_discovery_dll.exe" WithGpuLibrary) || true
install_nvapi none
(cd "$disc_host" && wine_run discovery.dll.without_gpu_library "$disc_host/win_discovery_dll.exe" WithoutGpuLibrary) || true
install_nvapi system

# Zone lighting through KxIllumLib.dll beside its host, on GPUs that the
# program scripts in the System32 test nvapi64.dll.
cp "$disc_build/win_lighting_dll.exe" "$disc_host/" || true
(cd "$disc_host" && wine_run discovery.dll.lighting "$disc_host/win_lighting_dll.exe") || true
