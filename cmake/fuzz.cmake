# The fuzz build: every library compiled with libFuzzer's coverage hooks, ASan and
# UBSan; the targets in core/fuzz link libFuzzer's driver. Needs clang 16 or later
# (Debian's clang-16 and libclang-rt-16-dev): older clang lacks the conditionally
# trivial special members that libstdc++'s <expected> is written with.
include_guard(GLOBAL)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "The fuzz build needs clang 16 or later (found ${CMAKE_CXX_COMPILER_ID} "
                      "${CMAKE_CXX_COMPILER_VERSION}): install clang-16 and libclang-rt-16-dev "
                      "(scripts/setup.sh installs scripts/apt-packages.txt) and use the fuzz preset.")
endif()
if(WIN32 OR SCRIVANA_SANITIZE)
  message(FATAL_ERROR "SCRIVANA_FUZZ is a native build of its own; it brings its own sanitizers.")
endif()

# The preset leaves warnings as warnings here: the g++ builds hold the line on them,
# and a warning only clang gives shouldn't stop the fuzzing.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)

# libstdc++ 12 offers <expected> only when __cpp_concepts says 202002L, which clang
# before 19 doesn't announce although clang 16 has what the header uses.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
endif()
