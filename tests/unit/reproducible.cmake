# Regenerates the context into a scratch file and compares it with the one
# the build produced.
file(REMOVE "${SCRATCH}")
execute_process(COMMAND "${GENERATOR}" "${CONFIG}" "${SCRATCH}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${status}")
endif()
file(SHA256 "${SCRATCH}" regenerated)
file(SHA256 "${BUILT}" built)
if(NOT regenerated STREQUAL built)
  message(FATAL_ERROR "regenerating the context gave other bytes than the build did")
endif()
message(STATUS "context source reproduced byte for byte (${built})")
