# Installation layout, pkg-config file, manual pages and Debian packages.
#
# Included after every subdirectory, so the program targets already exist.
# Each rule is guarded by if(TARGET ...) so that a tree holding only some of
# the programs still configures and installs what it has.
#
# Layout (prefix /usr by default, the same prefix the Debian packages use):
#   bin/                       the seven programs
#   lib/<multiarch>/           libvexa.so.4.0.0, libvexa.so.4, libvexa.so
#   lib/<multiarch>/pkgconfig/ vexa.pc
#   include/                   vexa.h
#   share/man/man{1,3,5}/      manual pages (gzip-compressed roff)
#   share/doc/<package>/       copyright, changelog, example vexa.conf
#
# vexa-record-gen carries the run path /usr/lib64. On Debian the library's
# home is the multiarch directory, which the dynamic loader searches by
# default after the run path (it is one of its built-in system directories),
# so the installed program finds libvexa without a cache entry or any
# environment variable; ldconfig still runs to refresh the loader cache.

# A hand install and the packages give the same paths unless asked otherwise.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install path prefix" FORCE)
endif()

# GNUInstallDirs ran before the prefix above was settled, so its library
# directory may still be the one for /usr/local; decide it here instead.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(SUITE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(SUITE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()

# Manual pages and changelogs carry the date of the last commit, so that a
# rebuild of the same source gives the same bytes.
set(SUITE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT SUITE_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE SUITE_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT SUITE_SOURCE_DATE_EPOCH)
  string(TIMESTAMP SUITE_SOURCE_DATE_EPOCH "%s" UTC)
endif()

set(SUITE_VERSION ${PROJECT_VERSION})
set(SUITE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)
set(SUITE_MANDIR ${CMAKE_INSTALL_MANDIR})

# Programs and the install component (one per Debian package) of each.
set(SUITE_PROGRAMS
  orva-edid:orva-edid
  vexa-record-gen:vexa
  vexactl:vexa
  initfree-probe:dlt-clients
  filexfer-demo:dlt-clients
  forklog-probe:dlt-clients
  logsend-demo:dlt-clients)

set(SUITE_INSTALLED_COMPONENTS "")
foreach(entry IN LISTS SUITE_PROGRAMS)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 component)
  if(TARGET ${program})
    install(TARGETS ${program}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    list(APPEND SUITE_INSTALLED_COMPONENTS ${component})
  endif()
endforeach()

if(TARGET vexa)
  install(TARGETS vexa
    LIBRARY DESTINATION ${SUITE_INSTALL_LIBDIR}
      COMPONENT libvexa4
      NAMELINK_COMPONENT libvexa-dev)
  install(FILES ${PROJECT_SOURCE_DIR}/libvexa/include/vexa.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libvexa-dev)

  # pkg-config paths are absolute for the configured prefix.
  set(PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(PC_LIBDIR ${CMAKE_INSTALL_PREFIX}/${SUITE_INSTALL_LIBDIR})
  set(PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vexa.pc.in
    ${PROJECT_BINARY_DIR}/packaging/vexa.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/vexa.pc
    DESTINATION ${SUITE_INSTALL_LIBDIR}/pkgconfig COMPONENT libvexa-dev)

  install(FILES ${CMAKE_CURRENT_LIST_DIR}/vexa.conf.example
    DESTINATION ${SUITE_DOCDIR}/vexa/examples RENAME vexa.conf COMPONENT vexa)

  list(APPEND SUITE_INSTALLED_COMPONENTS libvexa4 libvexa-dev vexa)

  # A hand install into a system prefix refreshes the loader cache (needed
  # for prefixes such as /usr/local whose library directory is only known
  # through ld.so.conf). Staged installs (DESTDIR, packaging) skip it.
  install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "" AND CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
      execute_process(COMMAND ldconfig RESULT_VARIABLE ldconfig_status ERROR_QUIET)
      if(NOT ldconfig_status EQUAL 0)
        message(STATUS "ldconfig did not run (status ${ldconfig_status}); run it as root")
      endif()
    endif()
  ]] COMPONENT libvexa4)
endif()

list(REMOVE_DUPLICATES SUITE_INSTALLED_COMPONENTS)

include(${CMAKE_CURRENT_LIST_DIR}/Man.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Deb.cmake)
