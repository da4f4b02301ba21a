# Build properties shared by every target: position-independent code,
# immediate binding, stack protector and fortified libc calls.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(SUITE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")

option(SUITE_WERROR "Make every compiler warning an error" OFF)

# The product code is kept clean of these; the tests opt out of -Wconversion
# and -Wshadow (tests/CMakeLists.txt).
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -fstack-protector-strong)
if(SUITE_WERROR)
  add_compile_options(-Werror)
endif()
add_link_options(-Wl,-z,now -Wl,-z,relro -Wl,--as-needed)

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=${SUITE_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${SUITE_SANITIZE})
else()
  # The fortified variants only take effect when optimising.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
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
