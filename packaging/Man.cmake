# Manual pages: scdoc sources in man/ become roff pages at build time
# (build/man/NAME.SECTION for linting, NAME.SECTION.gz for installing).
# tidy-man.awk removes the empty paragraphs that scdoc leaves around headings.

find_program(SCDOC_EXECUTABLE scdoc)
find_program(GZIP_EXECUTABLE gzip)

# page:component; a page is built and installed only when its component is.
set(SUITE_MAN_PAGES
  orva-edid.1:orva-edid
  vexa-record-gen.1:vexa
  vexactl.1:vexa
  vexa.conf.5:vexa
  libvexa.3:libvexa-dev
  initfree-probe.1:dlt-clients
  filexfer-demo.1:dlt-clients
  forklog-probe.1:dlt-clients
  logsend-demo.1:dlt-clients)

# Functions of libvexa that get their own name in section 3, each a link to
# libvexa(3).
set(SUITE_MAN3_LINKS
  vx_set_config_file vx_create_record vx_set_event_id vx_set_payload
  vx_send_record vx_free_record)

set(SUITE_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(SUITE_MAN_BUILT "")

if(NOT SCDOC_EXECUTABLE OR NOT GZIP_EXECUTABLE)
  message(WARNING "scdoc or gzip not found: manual pages are not built")
  return()
endif()

file(MAKE_DIRECTORY ${SUITE_MAN_DIR})
foreach(entry IN LISTS SUITE_MAN_PAGES)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 page)
  list(GET entry 1 component)
  if(NOT component IN_LIST SUITE_INSTALLED_COMPONENTS)
    continue()
  endif()
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section "${page}")
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.scd)
  set(roff ${SUITE_MAN_DIR}/${page})
  add_custom_command(
    OUTPUT ${roff} ${roff}.gz
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SUITE_SOURCE_DATE_EPOCH}
            sh -c "\"$0\" < \"$1\" > \"$3.raw\" && awk -f \"$2\" \"$3.raw\" > \"$3\""
            ${SCDOC_EXECUTABLE} ${source} ${CMAKE_CURRENT_LIST_DIR}/tidy-man.awk ${roff}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k ${roff}
    DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/tidy-man.awk
    COMMENT "Manual page ${page}"
    VERBATIM)
  list(APPEND SUITE_MAN_BUILT ${roff} ${roff}.gz)
  install(FILES ${roff}.gz
    DESTINATION ${SUITE_MANDIR}/man${section} COMPONENT ${component})
endforeach()

if("libvexa-dev" IN_LIST SUITE_INSTALLED_COMPONENTS)
  foreach(name IN LISTS SUITE_MAN3_LINKS)
    file(CREATE_LINK libvexa.3.gz ${SUITE_MAN_DIR}/${name}.3.gz SYMBOLIC)
    install(FILES ${SUITE_MAN_DIR}/${name}.3.gz
      DESTINATION ${SUITE_MANDIR}/man3 COMPONENT libvexa-dev)
  endforeach()
endif()

add_custom_target(man ALL DEPENDS ${SUITE_MAN_BUILT})
