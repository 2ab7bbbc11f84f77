# Writes OUTPUT with the program version, taken from the source tree's git description at build
# time. The file is rewritten only when the description changes, so an unchanged tree rebuilds
# nothing. Outside a git checkout the version reads "unknown".
execute_process(
  COMMAND git describe --always --dirty --tags
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE description
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR description STREQUAL "")
  set(description "unknown")
endif()
set(content "#pragma once\n#define THRESHOLDSIM_BUILD_VERSION \"${description}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
else()
  set(previous "")
endif()
if(NOT previous STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
