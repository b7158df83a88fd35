# What `cmake --install` lays out: the header, the library (and its import
# library on Windows), kxillum (and kxillumw on Windows), a CMake package (find_package(KxIllumLib)
# giving KxIllum::KxIllumLib), a pkg-config file (kxillum.pc), README and
# LICENSE; on Windows also the MSVC import library, the .def file and the
# C examples, with docs/windows-package.md as the README. `cpack -G ZIP` packs the same tree; for the MinGW build that is the
# Windows zip.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KXILLUM_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/KxIllumLib")

install(TARGETS KxIllumLib EXPORT KxIllumLibTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/KxIllumLib.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

install(TARGETS kxillum RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(WIN32)
  # The windowless program with the notification-area icon, beside the tool it shares the DLL with.
  install(TARGETS kxillumw RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
if(NOT WIN32)
  # The installed tool finds the installed library wherever the tree is put.
  file(RELATIVE_PATH KXILLUM_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(kxillum PROPERTIES INSTALL_RPATH "$ORIGIN/${KXILLUM_BIN_TO_LIB}")
endif()

install(EXPORT KxIllumLibTargets NAMESPACE KxIllum:: FILE KxIllumLibTargets.cmake
  DESTINATION "${KXILLUM_PACKAGE_DIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/KxIllumLibConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/KxIllumLibConfig.cmake"
  INSTALL_DESTINATION "${KXILLUM_PACKAGE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/KxIllumLibConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/KxIllumLibConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/KxIllumLibConfigVersion.cmake"
        DESTINATION "${KXILLUM_PACKAGE_DIR}")

# The .pc file names its prefix relative to itself, so the tree can be
# installed under any --prefix and moved.
file(RELATIVE_PATH KXILLUM_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" KXILLUM_PC_TO_PREFIX "${KXILLUM_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kxillum.pc.in" "${PROJECT_BINARY_DIR}/package/kxillum.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/kxillum.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(WIN32)
  # The zip's README is the Windows one: the repository's speaks of Linux scripts.
  install(FILES "${PROJECT_SOURCE_DIR}/docs/windows-package.md" DESTINATION . RENAME README.md)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION .)
  # MSVC hosts link the .lib (the MinGW .dll.a is installed with the DLL); the .def is the list both are made from.
  install(FILES "${KXILLUM_MSVC_IMPORT_LIB}" "${KXILLUM_EXPORTS_DEF}" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/examples/loadlibrary.c" "${PROJECT_SOURCE_DIR}/examples/host.c" DESTINATION examples)
else()
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/examples/rigs/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/kxillum/rigs")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/rigs/" DESTINATION "${CMAKE_INSTALL_DATADIR}/kxillum/rigs"
          FILES_MATCHING PATTERN "*.json")
endif()

set(CPACK_PACKAGE_NAME "KxIllum")
set(CPACK_PACKAGE_VENDOR "The KxIllum developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Display adapter inventory and RGB lighting of NVIDIA boards")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(WIN32)
  set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/docs/windows-package.md")
else()
  set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
endif()
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "KxIllum-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR "TGZ")
  set(CPACK_PACKAGE_FILE_NAME "KxIllum-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-sim")
endif()
include(CPack)
