// The contract between TORV and its plug-ins: every plug-in DLL exports
// `Wolf` with this signature and C linkage.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define TORV_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#define TORV_PLUGIN_CALL __cdecl
#else
#define TORV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#define TORV_PLUGIN_CALL
#endif
