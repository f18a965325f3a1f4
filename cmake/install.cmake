# Installation: the shared library, its exported headers, the zkvcheck
# program, a CMake package (find_package(zkvcheck) -> zkvcheck::zkvcheck) and
# a pkg-config file. Everything is placed relative to the prefix, so that
# `cmake --install build --prefix DIR` gives a working tree under any DIR.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZKV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zkvcheck)
set(ZKV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zkvcheck EXPORT zkvcheckTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/zkvcheck DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

if(TARGET zkvcheck_host)
  # The program finds the library beside it in the installed tree.
  file(RELATIVE_PATH ZKV_BIN_TO_LIB /zkv/${CMAKE_INSTALL_BINDIR} /zkv/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(zkvcheck_host PROPERTIES INSTALL_RPATH "$ORIGIN/${ZKV_BIN_TO_LIB}")
  install(TARGETS zkvcheck_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT zkvcheckTargets NAMESPACE zkvcheck:: DESTINATION ${ZKV_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zkvcheckConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zkvcheckConfig.cmake INSTALL_DESTINATION ${ZKV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zkvcheckConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zkvcheckConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/zkvcheckConfigVersion.cmake
  DESTINATION ${ZKV_CMAKE_DIR})

# The .pc file finds the prefix from its own place (${pcfiledir}).
file(RELATIVE_PATH ZKV_PC_TO_PREFIX /zkv/${ZKV_PKGCONFIG_DIR} /zkv)
string(REGEX REPLACE "/$" "" ZKV_PC_TO_PREFIX "${ZKV_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zkvcheck.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zkvcheck.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zkvcheck.pc DESTINATION ${ZKV_PKGCONFIG_DIR})

# Installs into a scratch prefix and builds a small program and the example of
# examples/ against the package.
if(ZKV_BUILD_TESTS)
  set(ZKV_INSTALL_TEST_FLAGS "")
  if(ZKV_SANITIZE)
    set(ZKV_INSTALL_TEST_FLAGS "-fsanitize=address,undefined")
  endif()
  add_test(NAME install_package
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/install-test
      -DPROJECT_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests/install
      -DSAMPLE=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/xvid-mp3.avi
      -DEXAMPLE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/examples
      -DPASSING_SAMPLE=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/xvid-mp3-named.avi
      -DCXX=${CMAKE_CXX_COMPILER}
      -DCXX_FLAGS=${ZKV_INSTALL_TEST_FLAGS}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/run.cmake)
  set_tests_properties(install_package PROPERTIES TIMEOUT 120)
endif()
