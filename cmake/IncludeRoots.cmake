# Include roots per target, so that an include crossing a layer the wrong way
# fails to compile.
#
# Every header is included by its path from the repository root
# ("src/display/Display.h", "host/ZoneControlJson.h"); the public header by
# its name ("KxIllumLib.h"). Putting the repository root on a target's path
# would let it reach every folder, so each target gets a directory of its own
# in the build tree that holds links to just the top-level folders it may see:
#
#   kx_include_roots(kxillum_host PUBLIC host)
#   kx_include_roots(kxillum_sim PRIVATE src sim host)
#
# A scope of PRIVATE keeps the folders to the target itself; PUBLIC or
# INTERFACE hands them on to whatever links it (use that only where the
# target's own headers include those folders). include/ is always added.

function(kx_include_roots target scope)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${target}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "kx_include_roots(${target}): no folder ${folder}")
    endif()
    if(NOT EXISTS "${root}/${folder}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}" "${PROJECT_SOURCE_DIR}/include")
endfunction()
