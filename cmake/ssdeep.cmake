# The ssdeep fuzzy-hash library (libfuzzy) as the target torv::fuzzy, for
# dossier.dll:
#   natively:        Debian's libfuzzy-dev;
#   MinGW builds:    fuzzy.c + edit_dist.c from Debian's ssdeep sources, which
#                    scripts/install-deps.sh unpacks into build/deps/ssdeep
#                    (`apt-get source ssdeep`).
# libfuzzy is GPL-2.0-or-later: a binary that links it is distributed under
# those terms (see README.md).
#
#   include(${PROJECT_SOURCE_DIR}/cmake/ssdeep.cmake)
#   target_link_libraries(dossier PRIVATE torv::fuzzy)
include_guard(GLOBAL)

if(WIN32)
  set(TORV_SSDEEP_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/ssdeep" CACHE PATH
      "Debian's ssdeep sources (fuzzy.c, edit_dist.c), unpacked by scripts/install-deps.sh")
  if(NOT EXISTS "${TORV_SSDEEP_SOURCE_DIR}/fuzzy.c" OR NOT EXISTS "${TORV_SSDEEP_SOURCE_DIR}/edit_dist.c")
    message(FATAL_ERROR "ssdeep sources not found in ${TORV_SSDEEP_SOURCE_DIR}: run scripts/install-deps.sh "
                        "(it runs `apt-get source ssdeep`) or set TORV_SSDEEP_SOURCE_DIR")
  endif()
  add_library(torv_fuzzy STATIC "${TORV_SSDEEP_SOURCE_DIR}/fuzzy.c" "${TORV_SSDEEP_SOURCE_DIR}/edit_dist.c")
  # Third-party code: its own warnings are not ours to fix.
  target_compile_options(torv_fuzzy PRIVATE -w)
  set_target_properties(torv_fuzzy PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
  target_include_directories(torv_fuzzy SYSTEM INTERFACE "${TORV_SSDEEP_SOURCE_DIR}")
else()
  find_path(TORV_FUZZY_INCLUDE_DIR fuzzy.h)
  find_library(TORV_FUZZY_LIBRARY fuzzy)
  if(NOT TORV_FUZZY_INCLUDE_DIR OR NOT TORV_FUZZY_LIBRARY)
    message(FATAL_ERROR "libfuzzy not found: install libfuzzy-dev (scripts/install-deps.sh)")
  endif()
  add_library(torv_fuzzy INTERFACE)
  target_include_directories(torv_fuzzy SYSTEM INTERFACE "${TORV_FUZZY_INCLUDE_DIR}")
  target_link_libraries(torv_fuzzy INTERFACE "${TORV_FUZZY_LIBRARY}")
endif()
add_library(torv::fuzzy ALIAS torv_fuzzy)
