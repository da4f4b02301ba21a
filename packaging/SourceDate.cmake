# SUITE_SOURCE_DATE_EPOCH: the time that manual pages, changelogs and the
# files in the packages carry, so that two builds of one commit give the
# same bytes. It is the time of the last commit, unless SOURCE_DATE_EPOCH is
# set; a tree outside git (a release tarball) must set it.
set(suite_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(suite_epoch STREQUAL "")
  find_package(Git REQUIRED)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE suite_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE suite_git_status)
  if(NOT suite_git_status EQUAL 0 OR suite_epoch STREQUAL "")
    message(FATAL_ERROR "No commit to take the build date from; set SOURCE_DATE_EPOCH")
  endif()
endif()
if(NOT suite_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${suite_epoch}")
endif()
set(SUITE_SOURCE_DATE_EPOCH ${suite_epoch} CACHE INTERNAL "Build date of manuals and packages")
# A new commit changes the date: configure again when the reflog of HEAD
# moves.
if(DEFINED GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE suite_head_log
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(suite_head_log AND EXISTS ${suite_head_log})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${suite_head_log})
  endif()
endif()
