// The contract between TORV and its plug-ins: every plug-in DLL exports
// `Wolf` with C linkage and the caller-cleans (cdecl) convention. TORV calls
//
//   Wolf(hostWindowRef, filePath, fileImage, imageLength)
//
//   hostWindowRef  address of a variable holding the main window's handle,
//                  valid during the call only;
//   filePath       full path of the open file (UTF-16, terminated); an empty
//                  string when no file is open; the buffer is the host's;
//   fileImage      the host's bytes of the file, edits included, read-only,
//                  valid during the call only; null when no file is open;
//   imageLength    the number of bytes at fileImage (0 without a file).
//
// A plug-in written for three arguments may ignore the fourth: with cdecl the
// caller removes the arguments. The host ignores the result. The library is
// unloaded when the call returns, so every thread, window and timer the
// plug-in started must have ended by then.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#define TORV_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#define TORV_PLUGIN_CALL __cdecl
using WolfWindowRef = HWND*;
#else
#define TORV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#define TORV_PLUGIN_CALL
using WolfWindowRef = void**;
#endif

using WolfEntry = int(TORV_PLUGIN_CALL*)(WolfWindowRef hostWindowRef, const wchar_t* filePath,
                                         const unsigned char* fileImage, size_t imageLength);

inline constexpr char kWolfExportName[] = "Wolf";
