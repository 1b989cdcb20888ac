# The torv_zlib target: zlib for CRC-32 (the report's measure, the PNG chunk
# checks of the picture nodes). The Windows programs link statically: zlib's
# archive, never its import library (which would make them need zlib1.dll).
if(TARGET torv_zlib)
  return()
endif()
if(MINGW)
  find_library(TORV_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
  find_path(TORV_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
  add_library(torv_zlib INTERFACE)
  target_link_libraries(torv_zlib INTERFACE ${TORV_ZLIB_ARCHIVE})
  target_include_directories(torv_zlib SYSTEM INTERFACE ${TORV_ZLIB_INCLUDE_DIR})
else()
  find_package(ZLIB REQUIRED)
  add_library(torv_zlib INTERFACE)
  target_link_libraries(torv_zlib INTERFACE ZLIB::ZLIB)
endif()
