# Capstone 4 as the target torv::capstone, the ARM64 and ARM Thumb-2 decoder
# of the code nodes (code/decoder.cpp):
#   natively:        Debian's libcapstone-dev 4.0.2;
#   MinGW builds:    a static library compiled from the sources of Debian's
#                    capstone 4.0.2-5, which scripts/install-deps.sh fetches,
#                    checks against a pinned SHA-256 and unpacks into
#                    build/deps/capstone; only the ARM and ARM64 back ends are
#                    compiled.
# Capstone is BSD-3-Clause.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/capstone.cmake)
#   target_link_libraries(torv_core PUBLIC torv::capstone)
include_guard(GLOBAL)

if(WIN32)
  set(TORV_CAPSTONE_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/capstone" CACHE PATH
      "Debian's capstone sources, unpacked by scripts/install-deps.sh")
  if(NOT EXISTS "${TORV_CAPSTONE_SOURCE_DIR}/include/capstone/capstone.h")
    message(FATAL_ERROR "capstone sources not found in ${TORV_CAPSTONE_SOURCE_DIR}: run scripts/install-deps.sh "
                        "or set TORV_CAPSTONE_SOURCE_DIR")
  endif()
  set(_c "${TORV_CAPSTONE_SOURCE_DIR}")
  file(GLOB _capstone_sources "${_c}/cs.c" "${_c}/MCInst.c" "${_c}/MCInstrDesc.c" "${_c}/MCRegisterInfo.c"
       "${_c}/SStream.c" "${_c}/utils.c" "${_c}/arch/ARM/*.c" "${_c}/arch/AArch64/*.c")
  add_library(torv_capstone STATIC ${_capstone_sources})
  target_include_directories(torv_capstone SYSTEM PUBLIC "${_c}/include")
  target_include_directories(torv_capstone PRIVATE "${_c}")
  target_compile_definitions(torv_capstone PRIVATE CAPSTONE_HAS_ARM CAPSTONE_HAS_ARM64 CAPSTONE_USE_SYS_DYN_MEM
                             NDEBUG)
  target_compile_options(torv_capstone PRIVATE -w -O2)
else()
  find_path(TORV_CAPSTONE_INCLUDE capstone/capstone.h REQUIRED)
  find_library(TORV_CAPSTONE_LIBRARY capstone REQUIRED)
  add_library(torv_capstone INTERFACE)
  target_include_directories(torv_capstone SYSTEM INTERFACE ${TORV_CAPSTONE_INCLUDE})
  target_link_libraries(torv_capstone INTERFACE ${TORV_CAPSTONE_LIBRARY})
endif()
add_library(torv::capstone ALIAS torv_capstone)
