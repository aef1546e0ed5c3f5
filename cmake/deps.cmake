# The core's third-party libraries as imported targets with the same names on
# both targets (dep::yaml, dep::cmark, ...):
#  - natively, Debian's -dev packages (scripts/apt-packages.txt);
#  - on Windows, the static archives that scripts/build-windows-deps.sh builds
#    from Debian's source packages into $MINGWDEPS_PREFIX (scripts/env.sh).
# Every target carries the defines its headers need on that target, and on
# Windows the system libraries its archive needs, so consumers only link dep::X.
include_guard(GLOBAL)

if(WIN32)
  # Cached so that a re-run of CMake from a shell without scripts/env.sh still works.
  if(NOT "$ENV{MINGWDEPS_PREFIX}" STREQUAL "")
    if(DEFINED CACHE{MINGWDEPS_PREFIX} AND NOT "$ENV{MINGWDEPS_PREFIX}" STREQUAL "${MINGWDEPS_PREFIX}")
      # A changed recipe has a new prefix: forget what was found in the old one.
      get_cmake_property(_scrivana_cache_vars CACHE_VARIABLES)
      foreach(_v IN LISTS _scrivana_cache_vars)
        if(_v MATCHES "^SCRIVANA_DEP_")
          unset(${_v} CACHE)
        endif()
      endforeach()
    endif()
    set(MINGWDEPS_PREFIX "$ENV{MINGWDEPS_PREFIX}" CACHE PATH "Prefix of the cross-built Windows dependencies" FORCE)
  endif()
  if("${MINGWDEPS_PREFIX}" STREQUAL "" OR NOT EXISTS "${MINGWDEPS_PREFIX}/include")
    message(FATAL_ERROR
      "The Windows dependency prefix is missing (MINGWDEPS_PREFIX='${MINGWDEPS_PREFIX}'). "
      "Build it with scripts/setup.sh (or scripts/build-windows-deps.sh), "
      "then run `source scripts/env.sh` before configuring the windows preset.")
  endif()
  set(_SCRIVANA_MINGW_SYSROOT /usr/x86_64-w64-mingw32)
endif()

# _scrivana_dep(<name> HEADER <file> [SUFFIXES dir...] [LIBS lib...] DEBIAN <package>
#               [DEFINES def...] [WIN_DEFINES def...] [LINK item...] [WIN_LINK item...]
#               [WIN_ROOT <dir>])
# LIBS are in link order; an entry "a|b" takes the first of a, b that exists.
# On Windows only static archives are taken (an import library would make the
# program need a DLL), and only from the prefix (or WIN_ROOT).
function(_scrivana_dep name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "HEADER;DEBIAN;WIN_ROOT"
                        "SUFFIXES;LIBS;DEFINES;WIN_DEFINES;LINK;WIN_LINK")
  string(TOUPPER "${name}" up)
  string(MAKE_C_IDENTIFIER "${up}" up)
  if(WIN32)
    set(root "${MINGWDEPS_PREFIX}")
    if(A_WIN_ROOT)
      set(root "${A_WIN_ROOT}")
    endif()
    set(CMAKE_FIND_LIBRARY_PREFIXES lib)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    set(inc_where PATHS "${root}/include" PATH_SUFFIXES ${A_SUFFIXES} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(lib_where PATHS "${root}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(fix "the Windows dependency prefix ${root} lacks it: run scripts/build-windows-deps.sh "
            "(scripts/setup.sh runs it) and `source scripts/env.sh`")
    if(A_WIN_ROOT)
      set(fix "install the Debian package ${A_DEBIAN} (scripts/setup.sh installs scripts/apt-packages.txt)")
    endif()
  else()
    set(inc_where PATH_SUFFIXES ${A_SUFFIXES})
    set(lib_where "")
    set(fix "install the Debian package ${A_DEBIAN} (scripts/setup.sh installs scripts/apt-packages.txt)")
  endif()

  find_path(SCRIVANA_DEP_${up}_INCLUDE_DIR "${A_HEADER}" ${inc_where})
  if(NOT SCRIVANA_DEP_${up}_INCLUDE_DIR)
    message(FATAL_ERROR "dep::${name}: header ${A_HEADER} not found; ${fix}.")
  endif()

  set(libs "")
  set(i 0)
  foreach(entry IN LISTS A_LIBS)
    string(REPLACE "|" ";" names "${entry}")
    find_library(SCRIVANA_DEP_${up}_LIB${i} NAMES ${names} NAMES_PER_DIR ${lib_where})
    if(NOT SCRIVANA_DEP_${up}_LIB${i})
      message(FATAL_ERROR "dep::${name}: library ${entry} not found; ${fix}.")
    endif()
    list(APPEND libs "${SCRIVANA_DEP_${up}_LIB${i}}")
    math(EXPR i "${i} + 1")
  endforeach()

  set(defines ${A_DEFINES})
  set(link ${libs} ${A_LINK})
  if(WIN32)
    list(APPEND defines ${A_WIN_DEFINES})
    list(APPEND link ${A_WIN_LINK})
  endif()
  add_library(dep::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SCRIVANA_DEP_${up}_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "${defines}"
    INTERFACE_LINK_LIBRARIES "${link}")
endfunction()

find_package(Threads REQUIRED)

if(WIN32)
  # Debian's libz-mingw-w64-dev ships both libz.a and libz.dll.a: take the archive.
  _scrivana_dep(zlib HEADER zlib.h LIBS z DEBIAN libz-mingw-w64-dev WIN_ROOT "${_SCRIVANA_MINGW_SYSROOT}")
else()
  # The test fixtures deflate zip members and PDF streams themselves.
  _scrivana_dep(zlib HEADER zlib.h LIBS z DEBIAN zlib1g-dev)
endif()
if(WIN32)
  _scrivana_dep(freetype HEADER ft2build.h SUFFIXES freetype2 LIBS freetype DEBIAN libfreetype-dev
                WIN_LINK dep::zlib)
  _scrivana_dep(nghttp2 HEADER nghttp2/nghttp2.h LIBS nghttp2 DEBIAN libnghttp2-dev
                WIN_DEFINES NGHTTP2_STATICLIB)
endif()

_scrivana_dep(yaml HEADER yaml.h LIBS yaml DEBIAN libyaml-dev
              WIN_DEFINES YAML_DECLARE_STATIC)

# cmark-gfm's short names (NODE_TEXT, ...) clash with <msxml.h>, which
# <windows.h> pulls in; the extensions library must come before the core one.
_scrivana_dep(cmark HEADER cmark-gfm.h LIBS cmark-gfm-extensions cmark-gfm
              DEBIAN "libcmark-gfm-dev and libcmark-gfm-extensions-dev"
              DEFINES CMARK_NO_SHORT_NAMES
              WIN_DEFINES CMARK_GFM_STATIC_DEFINE CMARK_GFM_EXTENSIONS_STATIC_DEFINE)
if(NOT EXISTS "${SCRIVANA_DEP_CMARK_INCLUDE_DIR}/cmark-gfm-core-extensions.h")
  message(FATAL_ERROR "dep::cmark: cmark-gfm-core-extensions.h not found next to cmark-gfm.h; "
                      "install libcmark-gfm-extensions-dev (or rebuild the Windows prefix).")
endif()

_scrivana_dep(pcre2 HEADER pcre2.h LIBS pcre2-8 DEBIAN libpcre2-dev
              DEFINES PCRE2_CODE_UNIT_WIDTH=8 WIN_DEFINES PCRE2_STATIC)

_scrivana_dep(zip HEADER zip.h LIBS zip DEBIAN libzip-dev
              WIN_DEFINES ZIP_STATIC WIN_LINK dep::zlib bcrypt advapi32)

_scrivana_dep(xml2 HEADER libxml/xmlreader.h SUFFIXES libxml2 LIBS xml2 DEBIAN libxml2-dev
              WIN_DEFINES LIBXML_STATIC WIN_LINK ws2_32)

# The core (xpdf) API: PDFDoc.h, TextOutputDev.h, ... from include/poppler.
_scrivana_dep(poppler HEADER PDFDoc.h SUFFIXES poppler LIBS poppler
              DEBIAN "libpoppler-private-dev and libpoppler-dev"
              WIN_LINK dep::freetype dep::zlib gdi32 advapi32 shell32)

_scrivana_dep(spng HEADER spng.h LIBS "spng_static|spng" DEBIAN libspng-dev
              WIN_DEFINES SPNG_STATIC WIN_LINK dep::zlib)

_scrivana_dep(curl HEADER curl/curl.h LIBS curl DEBIAN libcurl4-openssl-dev
              WIN_DEFINES CURL_STATICLIB
              WIN_LINK dep::nghttp2 dep::zlib ws2_32 crypt32 bcrypt advapi32 normaliz winmm)

_scrivana_dep(utf8proc HEADER utf8proc.h LIBS utf8proc DEBIAN libutf8proc-dev
              WIN_DEFINES UTF8PROC_STATIC)

# Header-only use on both targets, so both run the same code.
_scrivana_dep(fmt HEADER fmt/format.h DEBIAN libfmt-dev DEFINES FMT_HEADER_ONLY)
if(NOT EXISTS "${SCRIVANA_DEP_FMT_INCLUDE_DIR}/fmt/format-inl.h")
  message(FATAL_ERROR "dep::fmt: fmt/format-inl.h (needed for FMT_HEADER_ONLY) not found; install libfmt-dev.")
endif()
_scrivana_dep(json HEADER nlohmann/json.hpp DEBIAN nlohmann-json3-dev)
_scrivana_dep(tomlpp HEADER toml++/toml.h DEBIAN libtomlplusplus-dev DEFINES TOML_HEADER_ONLY=1)

_scrivana_dep(gtest HEADER gtest/gtest.h LIBS gtest DEBIAN "googletest and libgtest-dev"
              LINK Threads::Threads)
_scrivana_dep(gtest_main HEADER gtest/gtest.h LIBS gtest_main DEBIAN "googletest and libgtest-dev"
              LINK dep::gtest)

# The tests' loopback HTTP server; never linked into the program. Windows uses the whole
# header from the source package (header-only, no TLS). Debian's -dev package splits it
# into a header and a library built with TLS and compression, and the header's classes
# only match that library with the same three defines. Natively the tests also make a
# self-signed certificate with OpenSSL.
if(WIN32)
  _scrivana_dep(httplib HEADER httplib.h DEBIAN libcpp-httplib-dev WIN_LINK ws2_32)
else()
  find_package(OpenSSL REQUIRED)
  _scrivana_dep(httplib HEADER httplib.h LIBS cpp-httplib DEBIAN libcpp-httplib-dev
                DEFINES CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT
                LINK OpenSSL::SSL OpenSSL::Crypto)
endif()

# Benchmarks: natively from Debian's package, for Windows from the cross-built prefix (the
# start-up benchmark runs under Wine). Without the library they are simply not built.
set(SCRIVANA_HAVE_BENCHMARK FALSE)
find_path(SCRIVANA_DEP_BENCHMARK_INCLUDE_DIR benchmark/benchmark.h)
find_library(SCRIVANA_DEP_BENCHMARK_LIB0 benchmark)
if(SCRIVANA_DEP_BENCHMARK_INCLUDE_DIR AND SCRIVANA_DEP_BENCHMARK_LIB0)
  add_library(dep::benchmark INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::benchmark PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SCRIVANA_DEP_BENCHMARK_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${SCRIVANA_DEP_BENCHMARK_LIB0};Threads::Threads")
  if(WIN32)
    set_property(TARGET dep::benchmark APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS BENCHMARK_STATIC_DEFINE)
    set_property(TARGET dep::benchmark APPEND PROPERTY INTERFACE_LINK_LIBRARIES shlwapi)
  endif()
  set(SCRIVANA_HAVE_BENCHMARK TRUE)
else()
  message(STATUS "Google Benchmark not found (Debian package libbenchmark-dev): benchmarks are not built")
endif()
