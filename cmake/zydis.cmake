# Zydis 4 (with Zycore) as the target torv::zydis, the x86 and x64 decoder of
# the code nodes (code/decoder.cpp):
#   natively:        Debian's libzydis-dev 4.0.0 and libzycore-dev 1.4.1;
#   MinGW builds:    static libraries compiled from the sources of Debian's
#                    zydis 4.0.0-1 and zycore-c 1.5.2, which
#                    scripts/install-deps.sh fetches, checks against pinned
#                    SHA-256 sums and unpacks into build/deps/zydis and
#                    build/deps/zycore.
# Zydis and Zycore are MIT-licensed.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/zydis.cmake)
#   target_link_libraries(torv_core PUBLIC torv::zydis)
include_guard(GLOBAL)

if(WIN32)
  set(TORV_ZYDIS_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/zydis" CACHE PATH
      "Debian's zydis sources, unpacked by scripts/install-deps.sh")
  set(TORV_ZYCORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/zycore" CACHE PATH
      "Debian's zycore-c sources, unpacked by scripts/install-deps.sh")
  if(NOT EXISTS "${TORV_ZYDIS_SOURCE_DIR}/include/Zydis/Zydis.h" OR
     NOT EXISTS "${TORV_ZYCORE_SOURCE_DIR}/include/Zycore/Zycore.h")
    message(FATAL_ERROR "zydis/zycore sources not found in ${TORV_ZYDIS_SOURCE_DIR} and ${TORV_ZYCORE_SOURCE_DIR}: "
                        "run scripts/install-deps.sh or set TORV_ZYDIS_SOURCE_DIR and TORV_ZYCORE_SOURCE_DIR")
  endif()
  file(GLOB _zycore_sources "${TORV_ZYCORE_SOURCE_DIR}/src/*.c" "${TORV_ZYCORE_SOURCE_DIR}/src/API/*.c")
  # The decoder and the formatter; the encoder and the segment helpers are not used.
  set(_zydis_sources Decoder.c DecoderData.c Disassembler.c Formatter.c FormatterBuffer.c FormatterATT.c
      FormatterBase.c FormatterIntel.c MetaInfo.c Mnemonic.c Register.c SharedData.c String.c Utils.c Zydis.c)
  list(TRANSFORM _zydis_sources PREPEND "${TORV_ZYDIS_SOURCE_DIR}/src/")
  add_library(torv_zydis STATIC ${_zycore_sources} ${_zydis_sources})
  target_include_directories(torv_zydis SYSTEM PUBLIC "${TORV_ZYDIS_SOURCE_DIR}/include"
                             "${TORV_ZYCORE_SOURCE_DIR}/include")
  target_include_directories(torv_zydis PRIVATE "${TORV_ZYDIS_SOURCE_DIR}/src")
  target_compile_definitions(torv_zydis PUBLIC ZYDIS_STATIC_BUILD ZYCORE_STATIC_BUILD
                             PRIVATE ZYDIS_DISABLE_ENCODER NDEBUG)
  target_compile_options(torv_zydis PRIVATE -w -O2)
  set_target_properties(torv_zydis PROPERTIES C_STANDARD 11)
else()
  find_path(TORV_ZYDIS_INCLUDE Zydis/Zydis.h REQUIRED)
  find_library(TORV_ZYDIS_LIBRARY Zydis REQUIRED)
  find_library(TORV_ZYCORE_LIBRARY Zycore REQUIRED)
  add_library(torv_zydis INTERFACE)
  target_include_directories(torv_zydis SYSTEM INTERFACE ${TORV_ZYDIS_INCLUDE})
  target_link_libraries(torv_zydis INTERFACE ${TORV_ZYDIS_LIBRARY} ${TORV_ZYCORE_LIBRARY})
endif()
add_library(torv::zydis ALIAS torv_zydis)
