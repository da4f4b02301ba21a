# Builds the Debian packages of one build for the package tests, once per
# test run: `cpack -G DEB` into OUT_DIR, emptied first, with no
# SOURCE_DATE_EPOCH in the environment (the build finds its time itself).
#   cmake -DCPACK=... -DBUILD_DIR=... -DOUT_DIR=... -P build_debs.cmake
foreach(var CPACK BUILD_DIR OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "build_debs.cmake: ${var} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
unset(ENV{SOURCE_DATE_EPOCH})
execute_process(
  COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT_DIR}"
  WORKING_DIRECTORY "${OUT_DIR}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed: ${status}")
endif()
