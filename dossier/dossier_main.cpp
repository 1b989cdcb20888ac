// dossier.dll: the file-information plug-in. Its one export, Wolf, shows the
// "File Information" dialog about the file open in TORV.
#include <windows.h>

#include "dossier/dossier_dialog.h"
#include "plugins/wolf_api.h"

namespace {

HINSTANCE g_module = nullptr;
// One dialog at a time: the dialog's state is per process.
bool g_running = false;

// The path up to its terminator, read no further than a long path can reach.
std::u16string CopyPath(const wchar_t* path) {
  std::u16string out;
  if (!path) return out;
  for (size_t i = 0; i < 32768 && path[i]; ++i) out += static_cast<char16_t>(path[i]);
  return out;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

TORV_PLUGIN_EXPORT int TORV_PLUGIN_CALL Wolf(WolfWindowRef hostWindowRef, const wchar_t* filePath,
                                             const unsigned char* fileImage, size_t imageLength) {
  (void)hostWindowRef;
  if (g_running) return -1;
  g_running = true;
  // The path is copied at entry; the image is read only while the report is built.
  const std::span<const uint8_t> image =
      fileImage ? std::span<const uint8_t>(fileImage, imageLength) : std::span<const uint8_t>();
  const int result = torv::dossier::RunFileInformationDialog(g_module, CopyPath(filePath), image);
  g_running = false;
  return result;
}
