# The API reference of the C interface, made with Doxygen by the target `docs` into
# <build>/docs/html (index.html). Every Doxygen warning is an error, and a test makes the
# reference afresh, so that a declaration without documentation fails the tests.
find_package(Doxygen)
if(NOT DOXYGEN_FOUND)
  message(STATUS "Doxygen not found (package doxygen): no target docs")
  return()
endif()

set(YOX_DOCS_INPUT "${PROJECT_SOURCE_DIR}/docs/api.md" "${PROJECT_SOURCE_DIR}/include/yox.h"
    "${PROJECT_BINARY_DIR}/include/yox_version.h")
if(EXISTS "${PROJECT_SOURCE_DIR}/include/yox_gdal.h")
  list(APPEND YOX_DOCS_INPUT "${PROJECT_SOURCE_DIR}/include/yox_gdal.h")
endif()
set(YOX_DOCS_HEADERS ${YOX_DOCS_INPUT})
string(REPLACE ";" " " YOX_DOCS_INPUT "${YOX_DOCS_INPUT}")
set(YOX_DOCS_STRIP "${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include ${PROJECT_SOURCE_DIR}/docs")

function(yox_doxyfile output_dir doxyfile)
  set(YOX_DOCS_OUTPUT "${output_dir}")
  configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${doxyfile}" @ONLY)
endfunction()

yox_doxyfile("${PROJECT_BINARY_DIR}/docs" "${PROJECT_BINARY_DIR}/docs/Doxyfile")
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/docs/html/index.html"
  COMMAND "${DOXYGEN_EXECUTABLE}" "${PROJECT_BINARY_DIR}/docs/Doxyfile"
  DEPENDS ${YOX_DOCS_HEADERS} "${PROJECT_SOURCE_DIR}/docs/Doxyfile.in"
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}/docs"
  COMMENT "API reference (Doxygen) in ${PROJECT_BINARY_DIR}/docs/html"
  VERBATIM)
add_custom_target(docs DEPENDS "${PROJECT_BINARY_DIR}/docs/html/index.html")

if(YOX_TESTS)
  # Its own output directory, so that the test and the target never write one place.
  yox_doxyfile("${PROJECT_BINARY_DIR}/docs-test" "${PROJECT_BINARY_DIR}/docs-test/Doxyfile")
  add_test(NAME docs.doxygen_without_warnings
    COMMAND bash "${PROJECT_SOURCE_DIR}/docs/check-doxygen.sh" "${DOXYGEN_EXECUTABLE}"
            "${PROJECT_BINARY_DIR}/docs-test")
endif()
