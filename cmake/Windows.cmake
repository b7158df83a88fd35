# The Windows DLL: the nine exports from the .def file (ordinals 1-9, nothing
# else), a version resource, the C++ runtime linked in statically. Included by
# the top-level CMakeLists.txt when building for Windows.
include("${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake")

set_target_properties(KxIllumLib PROPERTIES
  PREFIX ""                       # KxIllumLib.dll, not libKxIllumLib.dll
  IMPORT_PREFIX "lib"             # import library: libKxIllumLib.dll.a
  IMPORT_SUFFIX ".dll.a"
  LINK_DEPENDS "${PROJECT_SOURCE_DIR}/src/api/KxIllumLib.def")

configure_file("${PROJECT_SOURCE_DIR}/src/api/win32/KxIllumLib.rc.in"
               "${PROJECT_BINARY_DIR}/generated/KxIllumLib.rc" @ONLY)
target_sources(KxIllumLib PRIVATE
  "${PROJECT_SOURCE_DIR}/src/api/KxIllumLib.def"
  "${PROJECT_BINARY_DIR}/generated/KxIllumLib.rc")

# Small and self-contained: unused code dropped, symbols stripped in Release
# and MinSizeRel, the .def file the only source of exports.
foreach(target kxillum_core kxillum_win32)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
endforeach()
target_link_options(KxIllumLib PRIVATE
  -static -static-libgcc -static-libstdc++
  -Wl,--gc-sections
  -Wl,--exclude-all-symbols
  -Wl,--no-undefined
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va
  $<$<CONFIG:Release,MinSizeRel>:-s>)

# The import library for MSVC hosts, KxIllumLib.lib, made from the same .def
# file (LLVM's dlltool writes the short import members MSVC's link.exe reads);
# libKxIllumLib.dll.a above is the MinGW one.
find_program(KXILLUM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16
  DOC "llvm-dlltool, for the MSVC import library (Debian package llvm; scripts/bootstrap windows)")
if(NOT KXILLUM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found: it makes KxIllumLib.lib (scripts/bootstrap windows installs it)")
endif()
set(KXILLUM_MSVC_IMPORT_LIB "${PROJECT_BINARY_DIR}/KxIllumLib.lib")
add_custom_command(OUTPUT "${KXILLUM_MSVC_IMPORT_LIB}"
  COMMAND "${KXILLUM_DLLTOOL}" -m i386:x86-64 -d "${KXILLUM_EXPORTS_DEF}" -l "${KXILLUM_MSVC_IMPORT_LIB}"
  DEPENDS "${KXILLUM_EXPORTS_DEF}"
  COMMENT "MSVC import library KxIllumLib.lib from KxIllumLib.def"
  VERBATIM)
add_custom_target(KxIllumLib_msvc_import ALL DEPENDS "${KXILLUM_MSVC_IMPORT_LIB}")
