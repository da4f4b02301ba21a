# The fuzz harnesses, shared by the libFuzzer build (fuzz/) and the corpus
# replay tests (tests/fuzz/). Each harness is built from its own sources
# under fuzz/ and the sources of the code it exercises, taken from that
# code's own targets so that the lists never drift apart.

set(SUITE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
# The libvexa stand-in that the record generator's tests use as well.
set(SUITE_VEXA_STAND_IN_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/support/vexa_stand_in)

# Absolute paths of the C and C++ sources of an existing target, without the
# file names given after EXCLUDE.
function(suite_fuzz_sources_of out target)
  cmake_parse_arguments(F "" "" "EXCLUDE" ${ARGN})
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result)
  foreach(src IN LISTS srcs)
    get_filename_component(name ${src} NAME)
    if(name IN_LIST F_EXCLUDE OR NOT name MATCHES "\\.(c|cpp)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${dir}/${src})
    endif()
    list(APPEND result ${src})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# suite_fuzz_harnesses(MODE fuzz|replay PREFIX name [DRIVER source])
# Defines one executable PREFIX_<harness> per harness and sets
# SUITE_FUZZ_HARNESSES (the harness names) in the caller's scope.
#   fuzz:   libFuzzer executables; the code under test is compiled again
#           here with coverage instrumentation.
#   replay: plain executables with DRIVER as main, linked against the code
#           under test as the project builds it.
function(suite_fuzz_harnesses)
  cmake_parse_arguments(H "" "MODE;PREFIX;DRIVER" "" ${ARGN})
  set(F ${SUITE_FUZZ_DIR})
  set(P ${H_PREFIX})

  suite_fuzz_sources_of(vexa_api_src vexa)

  # The code under test: in fuzz mode compiled again here with coverage
  # instrumentation and the product's flags, in replay mode the project's
  # own libraries, called by test programs.
  set(libs cutils edid vexa_core vexa_journal orva_edid_core recordgen_core)
  if(H_MODE STREQUAL "fuzz")
    set(cov -fsanitize=fuzzer-no-link)
    set(flags suite_product suite_fuzz_sanitizers)
    set(inc)
    foreach(lib IN LISTS libs)
      get_target_property(dir ${lib} SOURCE_DIR)
      list(APPEND inc ${dir})
    endforeach()
    foreach(lib IN LISTS libs)
      suite_fuzz_sources_of(src ${lib})
      add_library(${P}_${lib} OBJECT ${src})
      target_include_directories(${P}_${lib} PUBLIC ${inc})
      target_link_libraries(${P}_${lib} PUBLIC vexa_private_headers PRIVATE ${flags})
      target_compile_options(${P}_${lib} PRIVATE ${cov})
      set(lib_${lib} ${P}_${lib})
    endforeach()
  else()
    set(cov)
    set(flags suite_test_flags)
    foreach(lib IN LISTS libs)
      set(lib_${lib} ${lib})
    endforeach()
  endif()

  set(harnesses parse_uint edid_blob orva_edid_cli recordgen_cli vexa_config vexa_record
    spool_reader journal_entry)
  set(src_parse_uint parse_uint_fuzz.cpp number_reference.cpp)
  set(libs_parse_uint ${lib_cutils})
  set(src_edid_blob edid_blob_fuzz.cpp edid_reference.cpp)
  set(libs_edid_blob ${lib_edid})
  set(src_orva_edid_cli orva_edid_cli_fuzz.cpp cli_sandbox.cpp)
  set(libs_orva_edid_cli ${lib_orva_edid_core} ${lib_edid} ${lib_cutils})
  set(src_recordgen_cli recordgen_cli_fuzz.cpp cli_sandbox.cpp record_lines.cpp
    ${SUITE_VEXA_STAND_IN_DIR}/vexa_stand_in.c)
  set(libs_recordgen_cli ${lib_recordgen_core} ${lib_vexa_core})
  set(src_vexa_config vexa_config_fuzz.cpp)
  set(libs_vexa_config ${lib_vexa_core})
  set(src_vexa_record vexa_record_fuzz.cpp record_lines.cpp ${vexa_api_src})
  set(libs_vexa_record ${lib_vexa_core})
  set(src_spool_reader spool_reader_fuzz.cpp)
  set(libs_spool_reader ${lib_vexa_core})
  # Checked by the tests' own reader of the export format.
  set(src_journal_entry journal_entry_fuzz.cpp ${SUITE_FUZZ_DIR}/../tests/support/journal_export.cpp)
  set(libs_journal_entry ${lib_vexa_journal} ${lib_vexa_core})

  foreach(h IN LISTS harnesses)
    set(srcs)
    foreach(s IN LISTS src_${h})
      if(IS_ABSOLUTE ${s})
        list(APPEND srcs ${s})
      else()
        list(APPEND srcs ${F}/${s})
      endif()
    endforeach()
    add_executable(${P}_${h} ${srcs} ${H_DRIVER})
    target_include_directories(${P}_${h} PRIVATE ${F})
    target_link_libraries(${P}_${h} PRIVATE ${libs_${h}} vexa_private_headers ${flags})
    target_compile_options(${P}_${h} PRIVATE ${cov})
    if(H_MODE STREQUAL "fuzz")
      target_link_options(${P}_${h} PRIVATE -fsanitize=fuzzer)
    endif()
  endforeach()
  # The command-line targets run a program's core in the sandbox, which
  # catches its exit and its file opens at link time (cli_sandbox.h).
  foreach(h orva_edid_cli recordgen_cli)
    target_link_options(${P}_${h} PRIVATE -Wl,--wrap=exit,--wrap=fopen,--wrap=fclose)
  endforeach()
  target_include_directories(${P}_recordgen_cli PRIVATE ${SUITE_VEXA_STAND_IN_DIR})
  target_include_directories(${P}_journal_entry PRIVATE ${SUITE_FUZZ_DIR}/../tests/support)
  set(SUITE_FUZZ_HARNESSES ${harnesses} PARENT_SCOPE)
endfunction()
