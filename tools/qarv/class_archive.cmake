# Writes the class-data archive of the compiler: runs the jar once on a model with
# -XX:ArchiveClassesAtExit, so that later starts map the compiler's classes in place of
# loading them. The JVM uses an archive only with the very jar path it was made for (and
# the same jar file and JVM), and passes over silently one that does not fit; so the
# archive is made for the build directory's jar at build time and again for the installed
# jar at installation. A JVM that cannot make one leaves none and fails nothing.
#   cmake -DJAVA=... -DJAR=... -DMODEL=... -DARCHIVE=... [-DSTAMP=...] -P class_archive.cmake
file(REMOVE "${ARCHIVE}")
execute_process(
  COMMAND "${JAVA}" "-XX:ArchiveClassesAtExit=${ARCHIVE}" -XX:TieredStopAtLevel=1
          -jar "${JAR}" --without-warnings -oYOX "${MODEL}"
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS "${ARCHIVE}")
  message(STATUS "qarv: no class-data archive (${status}): ${errors}")
  file(REMOVE "${ARCHIVE}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
