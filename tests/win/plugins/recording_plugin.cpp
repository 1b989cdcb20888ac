// A plug-in for the host tests. Each Wolf call appends one line to
// "torv-recording-plugin.txt" in the temporary folder:
//   call hwnd=<1 when *hostWindowRef is a window> path=<path> image=<first two bytes as text or -> length=<n>
// then tries to run every plug-in of the host's "Plugins" menu again (the
// host must refuse), and starts a thread that appends "thread ended" after a
// pause: the host must not unload the library before that line is written.
#include <windows.h>

#include <string>

#include "plugins/wolf_api.h"

namespace {

std::wstring LogPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder) + L"torv-recording-plugin.txt";
}

void Append(const std::wstring& line) {
  HANDLE file = CreateFileW(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::wstring text = line + L"\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
}

DWORD WINAPI LateThread(void*) {
  Sleep(300);
  Append(L"thread ended");
  return 0;
}

void TryAgain(HWND host) {
  HMENU bar = GetMenu(host);
  HMENU plugins = bar ? GetSubMenu(bar, 1) : nullptr;
  const int count = plugins ? GetMenuItemCount(plugins) : 0;
  for (int i = 0; i < count; ++i) SendMessageW(host, WM_COMMAND, GetMenuItemID(plugins, i), 0);
}

}  // namespace

TORV_PLUGIN_EXPORT int TORV_PLUGIN_CALL Wolf(WolfWindowRef hostWindowRef, const wchar_t* filePath,
                                             const unsigned char* fileImage, size_t imageLength) {
  const bool window = hostWindowRef && IsWindow(*hostWindowRef);
  std::wstring image = L"-";
  if (fileImage && imageLength >= 2) image = {static_cast<wchar_t>(fileImage[0]), static_cast<wchar_t>(fileImage[1])};
  Append(L"call hwnd=" + std::to_wstring(window) + L" path=" + (filePath ? filePath : L"(null)") + L" image=" + image +
         L" length=" + std::to_wstring(imageLength));
  if (window) TryAgain(*hostWindowRef);
  if (HANDLE thread = CreateThread(nullptr, 0, LateThread, nullptr, 0, nullptr)) CloseHandle(thread);
  return 7;
}
