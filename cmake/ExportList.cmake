# The library's exports are written once, in src/api/KxIllumLib.def (a name
# and its ordinal per line). Everything else that lists them is made from it
# at configure time:
#   KXILLUM_EXPORTS_DEF        the .def file's path
#   KXILLUM_EXPORT_NAMES       the names, in the file's order
#   KXILLUM_EXPORT_ORDINALS    their ordinals, in the same order
#   generated/KxIllumLibExports.h   KX_EXPORT(name, ordinal) once per export, for C and C++ checks
#   generated/exports.map      the Linux version script: these names global, all else local
# Included by the top-level CMakeLists.txt and by cmake/Windows.cmake.
include_guard(GLOBAL)

set(KXILLUM_EXPORTS_DEF "${PROJECT_SOURCE_DIR}/src/api/KxIllumLib.def")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KXILLUM_EXPORTS_DEF}")

set(KXILLUM_EXPORT_NAMES)
set(KXILLUM_EXPORT_ORDINALS)
file(STRINGS "${KXILLUM_EXPORTS_DEF}" def_lines)
set(in_exports OFF)
foreach(line IN LISTS def_lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")  # a comment runs to the line's end
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  elseif(line STREQUAL "EXPORTS")
    set(in_exports ON)
  elseif(NOT in_exports)
    continue()
  elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)$")
    if(CMAKE_MATCH_1 IN_LIST KXILLUM_EXPORT_NAMES OR CMAKE_MATCH_2 IN_LIST KXILLUM_EXPORT_ORDINALS)
      message(FATAL_ERROR "${KXILLUM_EXPORTS_DEF}: '${line}' repeats a name or an ordinal")
    endif()
    list(APPEND KXILLUM_EXPORT_NAMES "${CMAKE_MATCH_1}")
    list(APPEND KXILLUM_EXPORT_ORDINALS "${CMAKE_MATCH_2}")
  else()
    # Each export carries an explicit ordinal: hosts may bind by number.
    message(FATAL_ERROR "${KXILLUM_EXPORTS_DEF}: '${line}' is not 'Name @ordinal'")
  endif()
endforeach()
list(LENGTH KXILLUM_EXPORT_NAMES KXILLUM_EXPORT_COUNT)
if(KXILLUM_EXPORT_COUNT EQUAL 0)
  message(FATAL_ERROR "${KXILLUM_EXPORTS_DEF}: no exports")
endif()

set(generated "${PROJECT_BINARY_DIR}/generated")
set(x_macro "// Made by cmake/ExportList.cmake from src/api/KxIllumLib.def: one line per export.\n")
set(version_script "/* Made by cmake/ExportList.cmake from src/api/KxIllumLib.def. */\n{\n  global:\n")
foreach(name ordinal IN ZIP_LISTS KXILLUM_EXPORT_NAMES KXILLUM_EXPORT_ORDINALS)
  string(APPEND x_macro "KX_EXPORT(${name}, ${ordinal})\n")
  string(APPEND version_script "    ${name};\n")
endforeach()
string(APPEND version_script "  local:\n    *;\n};\n")
# Written only when the text changes, so that nothing rebuilds for a re-run of CMake.
file(CONFIGURE OUTPUT "${generated}/KxIllumLibExports.h" CONTENT "${x_macro}" @ONLY)

if(NOT WIN32)
  file(CONFIGURE OUTPUT "${generated}/exports.map" CONTENT "${version_script}" @ONLY)
  target_link_options(KxIllumLib PRIVATE "-Wl,--version-script=${generated}/exports.map")
  set_property(TARGET KxIllumLib APPEND PROPERTY LINK_DEPENDS "${generated}/exports.map")
endif()
unset(generated)
unset(x_macro)
unset(version_script)
unset(def_lines)
unset(in_exports)
