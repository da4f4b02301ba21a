# Run by CPack on the staged files before it builds the packages
# (CPACK_PRE_BUILD_SCRIPTS): the install rules strip the programs and the
# library of their symbols; the compiler's .comment and .note sections go
# too, as Debian's own packages do without them.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_SYMLINK ${path})
    continue()
  endif()
  file(READ ${path} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(
    COMMAND ${CPACK_SUITE_STRIP} --remove-section=.comment --remove-section=.note ${path}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${path}")
  endif()
endforeach()
