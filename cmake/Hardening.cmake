# Build properties as targets that our own targets link; nothing here is a
# global flag but position-independent code, which every target of the tree
# gets as Debian's toolchain gives it.
#   suite_warnings: every target of ours, tests included.
#   suite_product:  what ships and what is measured against it (programs,
#                   libraries, tools, benchmarks' baselines, fuzz targets):
#                   stricter warnings, stack protector, fortified libc calls,
#                   immediate binding, relro, only the libraries it uses,
#                   and the sanitizers of a sanitized build.
#   suite_test_flags: the tests' own code, compiled plain even in a
#                   sanitized build but linked with its runtime.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(SUITE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
option(SUITE_WERROR "Make every compiler warning an error" OFF)

add_library(suite_warnings INTERFACE)
target_compile_options(suite_warnings INTERFACE -Wall -Wextra $<$<BOOL:${SUITE_WERROR}>:-Werror>)

add_library(suite_product INTERFACE)
target_link_libraries(suite_product INTERFACE suite_warnings)
target_compile_options(suite_product INTERFACE -Wshadow -Wconversion -fstack-protector-strong)
target_link_options(suite_product INTERFACE -Wl,-z,now -Wl,-z,relro -Wl,--as-needed)
if(SUITE_SANITIZE)
  target_compile_options(suite_product INTERFACE -fsanitize=${SUITE_SANITIZE}
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(suite_product INTERFACE -fsanitize=${SUITE_SANITIZE})
else()
  # The fortified variants only take effect when optimising.
  target_compile_definitions(suite_product INTERFACE
                             $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

add_library(suite_test_flags INTERFACE)
target_link_libraries(suite_test_flags INTERFACE suite_warnings)
# GCC 12 takes std::string's inlined copies (s + "text") for writes out of
# bounds (its bug 105651 and kin), in a dozen test files. These checks are
# off for the tests on that compiler, not merely non-fatal: a warning that
# does not fail the build is one nobody reads. Product code keeps them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(suite_test_flags INTERFACE -Wno-array-bounds -Wno-stringop-overflow
                         -Wno-stringop-overread)
endif()
if(SUITE_SANITIZE)
  target_link_options(suite_test_flags INTERFACE -fsanitize=${SUITE_SANITIZE})
endif()

# A program that must run on the C library alone: no exceptions, no RTTI,
# and linked by the C driver so that no C++ runtime becomes a NEEDED entry.
function(suite_c_runtime_only target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
endfunction()

# A program that exports nothing. -fPIE code reaches the C library's data
# (stdout, stderr, optarg) through copy relocations, which define those
# symbols in the program's dynamic symbol table; -fPIC code goes through the
# GOT instead. The program is still linked as a PIE.
function(suite_export_nothing target)
  target_compile_options(${target} PRIVATE -fPIC)
endfunction()
