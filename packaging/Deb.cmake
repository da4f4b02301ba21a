# Debian packages through CPack: `cpack -G DEB` in the build directory (or
# `cpack --config <build>/CPackConfig.cmake -B <dir>`). One package per
# install component:
#
#   orva-edid    the EDID tool
#   libvexa4     the shared library (soname libvexa.so.4), its shlibs and
#                symbols files and an ldconfig trigger; no maintainer script
#   libvexa-dev  header, development link, pkg-config file, libvexa(3)
#   vexa         vexa-record-gen, vexactl, vexa.conf(5), example vexa.conf,
#                the spool directory /var/spool/vexa
#   dlt-clients  initfree-probe, filexfer-demo, forklog-probe, logsend-demo
#
# The packages install into /usr whatever prefix the tree was configured
# for. Library dependencies come from dpkg-shlibdeps, which works offline
# from the dpkg database; the ones it cannot see are listed here (procps for
# pmap, which initfree-probe runs through the shell; the packages' own
# libvexa4).
include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)

set(SUITE_PACKAGE_MAINTAINER
  "orva-vexa maintainers <maintainers@orva-vexa.invalid>"
  CACHE STRING "Maintainer field of the Debian packages (Name <address>)")
if(NOT SUITE_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "SUITE_PACKAGE_MAINTAINER is not 'Name <address>': ${SUITE_PACKAGE_MAINTAINER}")
endif()

set(suite_packages orva-edid libvexa4 libvexa-dev vexa dlt-clients)

# What only a package holds: the copyright, a changelog and lintian
# overrides. They sit in components of their own, left out of a plain
# `cmake --install`, which must not write into what dpkg manages.
set(deb_doc ${PROJECT_BINARY_DIR}/packaging/doc)
set(ENV{SOURCE_DATE_EPOCH} ${SUITE_SOURCE_DATE_EPOCH})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
foreach(package IN LISTS suite_packages)
  set(docdir ${deb_doc}/${package})
  file(MAKE_DIRECTORY ${docdir})
  file(WRITE ${docdir}/changelog
    "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${SUITE_PACKAGE_MAINTAINER}  ${changelog_date}\n")
  execute_process(COMMAND gzip -9 -n -f ${docdir}/changelog RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${docdir}/changelog")
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${docdir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${package}-deb EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/vexa.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME vexa
  COMPONENT vexa-deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME orva-vexa-suite)
set(CPACK_PACKAGE_VENDOR "orva-vexa")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SUITE_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in each package's staging directory; vexa's programs
# find libvexa.so.4 in the sibling libvexa4 tree (the dependency on libvexa4
# itself comes from the component dependency below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../libvexa4/usr/${VEXA_INSTALL_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Each package is its component plus the package-only component beside it.
set(CPACK_COMPONENTS_ALL "")
foreach(package IN LISTS suite_packages)
  string(TOUPPER ${package} upper)
  list(APPEND CPACK_COMPONENTS_ALL ${package} ${package}-deb)
  set(CPACK_COMPONENT_${upper}-DEB_GROUP ${package})
  set(CPACK_COMPONENT_${upper}_GROUP ${package})
endforeach()
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

# The time of the last commit for every file and archive member, read by
# cpack and by dpkg-deb (see DebProject.cmake).
set(CPACK_SUITE_SOURCE_DATE_EPOCH ${SUITE_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/DebProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebPreBuild.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebPostBuild.cmake)
set(CPACK_SUITE_STRIP ${CMAKE_STRIP})
set(CPACK_SUITE_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)

# Each description's first line is the package's own summary; what follows
# does not repeat it. No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put
# it in front of every package's text.
set(CPACK_DEBIAN_ORVA-EDID_PACKAGE_NAME orva-edid)
set(CPACK_DEBIAN_ORVA-EDID_PACKAGE_SUGGESTS edid-decode)
set(CPACK_DEBIAN_ORVA-EDID_DESCRIPTION
"EDID blob generator for virtual monitors
orva-edid builds the 256-byte identification blob of a virtual monitor,
a VESA E-EDID 1.4 base block followed by one CTA-861 extension block, from
a manufacturer code, a monitor name, a serial text, a pixel density and the
preferred and largest resolutions. The blob is written raw to a file or to
standard output, typically to be checked with edid-decode.")

set(CPACK_DEBIAN_LIBVEXA4_PACKAGE_NAME libvexa4)
set(CPACK_DEBIAN_LIBVEXA4_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBVEXA4_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/libvexa4/triggers
  ${CMAKE_CURRENT_LIST_DIR}/debian/libvexa4/symbols)
set(CPACK_DEBIAN_LIBVEXA4_DESCRIPTION
"telemetry record library
libvexa builds telemetry records (fifteen header lines and a body) and
delivers each one as a single file into a spool directory, atomically and
durably, once the user has opted in. This package holds the shared library.")

set(CPACK_DEBIAN_LIBVEXA-DEV_PACKAGE_NAME libvexa-dev)
set(CPACK_DEBIAN_LIBVEXA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBVEXA-DEV_DEPENDS libvexa4)
set(CPACK_DEBIAN_LIBVEXA-DEV_DESCRIPTION
"development files for the libvexa telemetry record library
libvexa builds telemetry records and delivers them durably into a spool
directory. This package holds the header vexa.h, the development link, the
pkg-config file vexa.pc and the libvexa(3) manual page.")

set(CPACK_DEBIAN_VEXA_PACKAGE_NAME vexa)
set(CPACK_COMPONENT_VEXA_DEPENDS libvexa4)
set(CPACK_DEBIAN_VEXA_DESCRIPTION
"telemetry record generator and control tool
vexa-record-gen builds one telemetry record from command-line settings
(severity, classification, payload format version, event id and a payload
from a file, an argument or standard input), can echo it and posts it
through libvexa. vexactl opts in or out of delivery and lists and shows the
delivered records. Records go to the spool directory /var/spool/vexa.")

set(CPACK_DEBIAN_DLT-CLIENTS_PACKAGE_NAME dlt-clients)
set(CPACK_DEBIAN_DLT-CLIENTS_PACKAGE_DEPENDS procps)
set(CPACK_DEBIAN_DLT-CLIENTS_PACKAGE_SUGGESTS "dlt-daemon, dlt-tools")
set(CPACK_DEBIAN_DLT-CLIENTS_DESCRIPTION
"small client programs of the DLT user library
initfree-probe initialises and releases libdlt repeatedly and prints the
process's mapped memory after each round; filexfer-demo sends a file into
the DLT log through libdlt's file transfer; forklog-probe logs before and
after fork() and starts logsend-demo in the child; logsend-demo sends a
text to the DLT log a given number of times.")

include(CPack)
