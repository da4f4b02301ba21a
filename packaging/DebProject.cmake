# Read by cpack before it builds the packages (CPACK_PROJECT_CONFIG_FILE).
# cpack and dpkg-deb stamp files and archive members with SOURCE_DATE_EPOCH;
# unless the caller chose a time, it is the time of the last commit, so that
# two package builds of one commit give the same bytes.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SUITE_SOURCE_DATE_EPOCH})
endif()
