# What a release of yox carries besides the library: the license and the changelog, the
# man page and the bash completion of the tool, the Debian package (cpack -G DEB), and the
# tests that check them against the tool, against each other and from an installed tree.

set(YOX_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/yox")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
              "${PROJECT_SOURCE_DIR}/README.md"
        DESTINATION "${YOX_INSTALL_DOCDIR}")

# ---------------------------------------------------------------- man page, completion
configure_file("${PROJECT_SOURCE_DIR}/docs/yox.1.in" "${PROJECT_BINARY_DIR}/docs/yox.1" @ONLY)
if(TARGET yox_tool)
  install(FILES "${PROJECT_BINARY_DIR}/docs/yox.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_SOURCE_DIR}/docs/yox-completion.bash"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME yox)
endif()

# ---------------------------------------------------------------- Java: pom.xml
# The pom beside the jar (share/java/yox.pom), and both in the layout of a Maven
# repository (share/maven-repo/ch/yox/yox/VERSION/yox-VERSION.{jar,pom}, the jar there a
# link to share/java/yox.jar), so that a build tool can take ch.yox:yox from a local
# repository: mvn -Dmaven.repo.local=PREFIX/share/maven-repo, or a file:// repository.
if(TARGET yox_jar)
  set(_yox_m2 "${CMAKE_INSTALL_DATADIR}/maven-repo/ch/yox/yox/${PROJECT_VERSION}")
  install(FILES "${PROJECT_BINARY_DIR}/yox.pom" DESTINATION "${YOX_INSTALL_JAVADIR}")
  install(FILES "${PROJECT_BINARY_DIR}/yox.pom" DESTINATION "${_yox_m2}"
          RENAME "yox-${PROJECT_VERSION}.pom")
  file(RELATIVE_PATH _yox_m2_jar "/p/${_yox_m2}" "/p/${YOX_INSTALL_JAVADIR}/yox.jar")
  # The link is made by a script that the install runs (file(CREATE_LINK) in DESTDIR too).
  configure_file("${CMAKE_CURRENT_LIST_DIR}/maven_link.cmake.in"
                 "${PROJECT_BINARY_DIR}/maven_link.cmake" @ONLY)
  install(SCRIPT "${PROJECT_BINARY_DIR}/maven_link.cmake")
endif()

# ---------------------------------------------------------------- Debian package
# One package with everything that was built: the library, its header and CMake files,
# the tool with its man page and completion, the model compiler, the Java binding and
# (when built) the Python module. The dependencies are the Debian runtime packages.
set(CPACK_PACKAGE_NAME "yox")
set(CPACK_PACKAGE_VENDOR "The yox authors")
set(CPACK_PACKAGE_CONTACT "The yox authors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "read and write INTERLIS 2.2 and 2.3 XML transfer files (XTF)")
set(CPACK_PACKAGE_DESCRIPTION
    "yox reads INTERLIS 2.2 and 2.3 transfer files into an in-memory object model, checks them against their compiled model, streams files of any size and writes them back. The package holds the C library with its header and CMake files, the yox tool, the model compiler qarv and the Java binding.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(_yox_deb_depends "libxerces-c3.2, libc6, libstdc++6")
if(YOX_COMPILER OR YOX_JAVA_BINDING)
  string(APPEND _yox_deb_depends ", default-jre-headless (>= 2:1.17) | openjdk-17-jre-headless")
endif()
# Parts with runtime needs of their own add them to the global property YOX_DEB_DEPENDS
# (set_property(GLOBAL APPEND PROPERTY YOX_DEB_DEPENDS "python3 (>= 3.11)")); the GDAL
# library and a Python module are known here too.
get_property(_yox_deb_more GLOBAL PROPERTY YOX_DEB_DEPENDS)
if(TARGET yox_gdal)
  list(APPEND _yox_deb_more "libgdal32")
endif()
if(TARGET yox_python)
  list(APPEND _yox_deb_more "python3")
endif()
list(REMOVE_DUPLICATES _yox_deb_more)
foreach(_dep IN LISTS _yox_deb_more)
  string(APPEND _yox_deb_depends ", ${_dep}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_yox_deb_depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_STRIP_FILES ON)  # the package carries no debugging sections
include(CPack)

# ---------------------------------------------------------------- tests
if(NOT YOX_TESTS)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(TARGET yox_tool AND Python3_FOUND)
  add_test(NAME release.man_page_and_completion_cover_the_tool
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tests/release/check_tool_docs.py"
            $<TARGET_FILE:yox_tool> "${PROJECT_BINARY_DIR}/docs/yox.1"
            "${PROJECT_SOURCE_DIR}/docs/yox-completion.bash")
endif()

# From an installed tree alone, and the version everywhere it is written.
set(_yox_test_cflags "")
if(YOX_SANITIZE)  # the installed library needs the sanitizer runtime in the program
  set(_yox_test_cflags "-fsanitize=address,undefined")
endif()
# A sanitizer build's Python module needs the sanitizer runtime preloaded into python3:
# its import is checked in the other builds only.
set(_yox_python_import "YOX_TEST_PYTHON_IMPORT=set:1")
if(YOX_SANITIZE OR YOX_TSAN)
  set(_yox_python_import "YOX_TEST_PYTHON_IMPORT=set:0")
endif()
# A build with the Python module expects it in the installed tree and in the package.
if(TARGET yox_python)
  string(APPEND _yox_python_import ";YOX_TEST_PYTHON_EXPECTED=set:1")
endif()
set(_yox_java "")
if(TARGET yox_java_self_loading)
  set(_yox_java "${Java_JAVA_EXECUTABLE}")
endif()
if(TARGET yox_tool)
  foreach(mode tree versions)
    add_test(NAME release.installed_${mode}
      COMMAND bash "${PROJECT_SOURCE_DIR}/tests/release/installed_tree.sh" ${mode}
              "${PROJECT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/release-test" "${PROJECT_VERSION}"
              "${_yox_java}" "${YOX_SELF_LOADING_JAR}" "${CMAKE_C_COMPILER}"
              "${PROJECT_SOURCE_DIR}/examples/data/grundstuecksbeschrieb.xtf" "${_yox_test_cflags}")
    set_tests_properties(release.installed_${mode} PROPERTIES
      ENVIRONMENT_MODIFICATION "YOX_CACHE_DIR=set:${PROJECT_BINARY_DIR}/release-test/compile-cache;${_yox_python_import}")
  endforeach()
endif()

# The Debian package: made with cpack in a directory of its own, its control data shown
# with dpkg-deb -I, unpacked with dpkg -x into a temporary root, and its tool run there.
find_program(YOX_DPKG_DEB dpkg-deb)
if(TARGET yox_tool AND YOX_DPKG_DEB)
  add_test(NAME release.debian_package
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/release/deb_package.sh"
            "${PROJECT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/release-test" "${PROJECT_VERSION}"
            "${_yox_java}" "${YOX_SELF_LOADING_JAR}"
            "${PROJECT_SOURCE_DIR}/examples/data/grundstuecksbeschrieb.xtf"
            "${PROJECT_SOURCE_DIR}/tools/yox/tests/data/Tiny.ili")
  set_tests_properties(release.debian_package PROPERTIES TIMEOUT 600
    ENVIRONMENT_MODIFICATION "YOX_CACHE_DIR=set:${PROJECT_BINARY_DIR}/release-test/deb-compile-cache;${_yox_python_import}")
endif()
