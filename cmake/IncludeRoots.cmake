# Include roots per target, so that an include crossing a layer the wrong way
# fails to compile.
#
# Every header is included by its path from the repository root
# ("src/display/Display.h", "host/ZoneControlJson.h"); the public header by
# its name ("KxIllumLib.h"). Putting the repository root on a target's path
# would let it reach every folder, so each target gets a directory of its own
# in the build tree that holds links to just the folders it may see:
#
#   kx_include_roots(kxillum_host PUBLIC host)
#   kx_include_roots(kxillum_sim PRIVATE src/gpuapi src/discovery sim)
#   kx_include_roots(kxillum_rig_format PUBLIC sim/rig)   # sim/rig/..., not sim/SimGpu.h
#
# A folder is a top-level folder or one below it. A scope of PRIVATE keeps the
# folders to the target itself; PUBLIC or INTERFACE hands them on to whatever
# links it (use that only where the target's own headers include those
# folders). include/ is always added. The directory is made afresh at each
# configure, so a folder taken off the list is no longer reachable.

function(kx_include_roots target scope)
  string(TOLOWER "${scope}" scope_name)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${target}/${scope_name}")
  get_property(made GLOBAL PROPERTY "KX_INCLUDE_ROOT_${target}_${scope_name}")
  if(NOT made)
    file(REMOVE_RECURSE "${root}")  # removes the links, never what they point to
    file(MAKE_DIRECTORY "${root}")
    set_property(GLOBAL PROPERTY "KX_INCLUDE_ROOT_${target}_${scope_name}" ON)
  endif()
  set(folders ${ARGN})
  list(SORT folders)  # a top-level folder before the folders below it
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "kx_include_roots(${target}): no folder ${folder}")
    endif()
    if(NOT EXISTS "${root}/${folder}")
      get_filename_component(parent "${root}/${folder}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}" "${PROJECT_SOURCE_DIR}/include")
endfunction()

# A header-only library as an INTERFACE target. Natively it is the package
# that find_package finds; for a MinGW build the build must not see the build
# machine's /usr/include whole (glibc's headers would leak in), so the target
# gets one folder that holds a link to each such library and nothing else.
#
#   kx_header_library(kxillum_json nlohmann PACKAGE nlohmann_json 3.10 TARGET nlohmann_json::nlohmann_json)
function(kx_header_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TARGET" "PACKAGE")
  add_library(${target} INTERFACE)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(dir "${PROJECT_BINARY_DIR}/host-headers")
    file(MAKE_DIRECTORY "${dir}")
    if(NOT EXISTS "${dir}/${folder}")
      file(CREATE_LINK "/usr/include/${folder}" "${dir}/${folder}" SYMBOLIC)
    endif()
    target_include_directories(${target} SYSTEM INTERFACE "${dir}")
  else()
    find_package(${arg_PACKAGE} REQUIRED)
    target_link_libraries(${target} INTERFACE ${arg_TARGET})
  endif()
endfunction()
