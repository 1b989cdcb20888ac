# libyara as the target torv::yara, for the core's rule engine
# (identify/yara_engine.cpp):
#   natively:        Debian 12's libyara-dev (4.2.3), found through pkg-config;
#   MinGW builds:    a static library compiled from the libyara sources of
#                    Debian's yara 4.5.2-1, which scripts/install-deps.sh
#                    fetches, checks against a pinned SHA-256 and unpacks into
#                    build/deps/yara (bookworm's 4.2.3 source package is no
#                    longer on the mirror).
# Modules in the MinGW build: pe, math, time, console, string, dotnet, hash.
# No OpenSSL there: the hash module and pe.imphash() use CryptoAPI (wincrypt),
# and the pe module is built without its Authenticode signature parser.
# libyara is BSD-3-Clause.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/yara.cmake)
#   target_link_libraries(torv_core PUBLIC torv::yara)
include_guard(GLOBAL)

if(WIN32)
  set(TORV_YARA_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/yara" CACHE PATH
      "Debian's yara sources (libyara/), unpacked by scripts/install-deps.sh")
  if(NOT EXISTS "${TORV_YARA_SOURCE_DIR}/libyara/include/yara.h")
    message(FATAL_ERROR "yara sources not found in ${TORV_YARA_SOURCE_DIR}: run scripts/install-deps.sh "
                        "(it fetches Debian's yara_4.5.2.orig.tar.gz) or set TORV_YARA_SOURCE_DIR")
  endif()
  set(_y "${TORV_YARA_SOURCE_DIR}/libyara")
  set(TORV_YARA_SOURCES
    ahocorasick.c arena.c atoms.c base64.c bitmask.c compiler.c endian.c exec.c exefiles.c filemap.c
    grammar.c hash.c hex_grammar.c hex_lexer.c lexer.c libyara.c mem.c modules.c notebook.c object.c
    parser.c proc.c re.c re_grammar.c re_lexer.c rules.c scan.c scanner.c simple_str.c sizedstr.c
    stack.c stopwatch.c stream.c strutils.c threading.c
    tlshc/tlsh.c tlshc/tlsh_impl.c tlshc/tlsh_util.c
    proc/windows.c
    modules/pe/pe.c modules/pe/pe_utils.c modules/math/math.c modules/time/time.c
    modules/console/console.c modules/string/string.c modules/dotnet/dotnet.c modules/hash/hash.c)
  list(TRANSFORM TORV_YARA_SOURCES PREPEND "${_y}/")
  add_library(torv_yara STATIC ${TORV_YARA_SOURCES})
  # modules.c includes <modules/module_list>: our own list, found before
  # libyara's (which also names the tests and elf modules), registers
  # exactly the modules compiled above.
  set(_list_dir "${CMAKE_BINARY_DIR}/yara-modules")
  file(WRITE "${_list_dir}/modules/module_list.tmp"
       "MODULE(pe)\nMODULE(math)\nMODULE(time)\nMODULE(console)\nMODULE(string)\nMODULE(dotnet)\nMODULE(hash)\n")
  file(COPY_FILE "${_list_dir}/modules/module_list.tmp" "${_list_dir}/modules/module_list" ONLY_IF_DIFFERENT)
  target_include_directories(torv_yara BEFORE PRIVATE "${_list_dir}" "${_y}")
  target_include_directories(torv_yara SYSTEM PUBLIC "${_y}/include")
  target_compile_definitions(torv_yara
    PRIVATE USE_WINDOWS_PROC HAVE_SCAN_PROC_IMPL=1 HAVE_WINCRYPT_H=1 HAVE_STDBOOL_H=1 HAVE__MKGMTIME=1
            DOTNET_MODULE HASH_MODULE BUCKETS_128=1 CHECKSUM_1B=1 NDEBUG
    PUBLIC YR_BUILDING_STATIC_LIB)
  # Third-party code: its own warnings are not ours to fix.
  target_compile_options(torv_yara PRIVATE -w -O2)
  set_target_properties(torv_yara PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
  target_link_libraries(torv_yara PUBLIC advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TORV_YARA REQUIRED IMPORTED_TARGET yara)
  add_library(torv_yara INTERFACE)
  target_link_libraries(torv_yara INTERFACE PkgConfig::TORV_YARA)
endif()
add_library(torv::yara ALIAS torv_yara)
