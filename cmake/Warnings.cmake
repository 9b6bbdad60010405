# Project-wide warning and sanitizer flags, applied to every target of ours.
add_library(pex_options INTERFACE)
target_compile_options(pex_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(pex_options INTERFACE -Wshadow=local)
endif()
if(PEX_WERROR)
  target_compile_options(pex_options INTERFACE -Werror)
endif()
# GCC 12 reports impossible overlaps inside std::string's inlined copies at -O2
# and above (a known false positive of -Wrestrict in that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(pex_options INTERFACE -Wno-restrict)
endif()
if(PEX_SANITIZE)
  set(PEX_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${PEX_SAN_FLAGS})
  add_link_options(${PEX_SAN_FLAGS})
endif()
