// Placeholder for the file-information plug-in: exports Wolf and does nothing yet.
#include <windows.h>

#include "plugins/wolf_api.h"

TORV_PLUGIN_EXPORT void TORV_PLUGIN_CALL Wolf(HWND* mainWindow, const wchar_t* path, const unsigned char* bytes) {
  (void)mainWindow;
  (void)path;
  (void)bytes;
}
