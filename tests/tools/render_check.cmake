# Runs the plot tool on results files and checks that it wrote a PNG picture.
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${TOOL} ${INPUTS} --bler --gain-at 1e-3 -o ${OUTPUT}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "thresholdsim-plot failed (${status}):\n${out}${err}")
endif()
if(NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "thresholdsim-plot wrote no picture")
endif()
file(READ ${OUTPUT} signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "${OUTPUT} is not a PNG file (starts with ${signature})")
endif()
file(SIZE ${OUTPUT} size)
if(size LESS 10000)
  message(FATAL_ERROR "${OUTPUT} is suspiciously small (${size} bytes)")
endif()
