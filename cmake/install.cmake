# Installation: the header, the shared library with a CMake package (find_package(yox)
# gives the imported target yox::yox) and a pkg-config file, the yox tool, and the Java
# binding when it is built. The model compiler installs itself (tools/qarv: qarv.jar and
# the qarv launcher in the bin directory, next to the yox tool).
include(CMakePackageConfigHelpers)

set(YOX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/yox" CACHE STRING
    "Where the CMake package of yox is installed (relative to the prefix)")
set(YOX_INSTALL_JAVADIR "${CMAKE_INSTALL_DATADIR}/java" CACHE STRING
    "Where yox.jar is installed (relative to the prefix)")

install(TARGETS yox EXPORT yoxTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")

if(TARGET yox_tool)
  install(TARGETS yox_tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

if(TARGET yox_java)
  install(TARGETS yox_java LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
endif()
if(TARGET yox_jar)
  get_target_property(_yox_jar yox_jar JAR_FILE)
  install(FILES "${_yox_jar}" DESTINATION "${YOX_INSTALL_JAVADIR}")
endif()

# ---------------------------------------------------------------- CMake package
install(EXPORT yoxTargets NAMESPACE yox:: FILE yoxTargets.cmake
        DESTINATION "${YOX_INSTALL_CMAKEDIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/yoxConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/yoxConfig.cmake"
  INSTALL_DESTINATION "${YOX_INSTALL_CMAKEDIR}")
# From 1.0 on, a version takes the place of any earlier one of the same major version.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/yoxConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/yoxConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/yoxConfigVersion.cmake"
        DESTINATION "${YOX_INSTALL_CMAKEDIR}")

# ---------------------------------------------------------------- pkg-config
# The prefix is found from the file's own place, so the tree can be installed anywhere
# (cmake --install --prefix) and moved, unless the directories are absolute.
set(_yox_pcdir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH _yox_up "/prefix/${_yox_pcdir}" "/prefix")
string(REGEX REPLACE "/$" "" _yox_up "${_yox_up}")
set(YOX_PC_PREFIX "\${pcfiledir}/${_yox_up}")
foreach(_yox_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_yox_dir}}")
    set(YOX_PC_${_yox_dir} "${CMAKE_INSTALL_${_yox_dir}}")
  else()
    set(YOX_PC_${_yox_dir} "\${prefix}/${CMAKE_INSTALL_${_yox_dir}}")
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/yox.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/yox.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/yox.pc" DESTINATION "${_yox_pcdir}")

# ---------------------------------------------------------------- test
# Installs into a temporary prefix and builds a small outside program against the
# installed tree, once with find_package(yox) and once with pkg-config.
if(YOX_TESTS)
  set(_yox_test_flags "")
  if(YOX_SANITIZE)  # the installed library needs the sanitizer runtime in the program
    set(_yox_test_flags "-fsanitize=address,undefined")
  endif()
  add_test(NAME install.find_package_and_pkg_config
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/install-test/run.sh"
            "${CMAKE_BINARY_DIR}" "${CMAKE_BINARY_DIR}/install-test"
            "${CMAKE_CXX_COMPILER}" "${_yox_test_flags}")
  set_tests_properties(install.find_package_and_pkg_config PROPERTIES
    ENVIRONMENT_MODIFICATION "YOX_CACHE_DIR=set:${CMAKE_BINARY_DIR}/install-test-compile-cache")
endif()
