#include "app/plugin_host.h"

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/resources/resource.h"
#include "plugins/wolf_api.h"

namespace torv::app {

namespace {

// Threads of a plug-in still running after its call: waited for this long
// (messages keep flowing), then the library is left loaded rather than
// unloaded under them.
constexpr DWORD kThreadWaitMilliseconds = 5000;

std::u16string ProgramFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      std::u16string path = U(buffer.data(), n);
      return path.substr(0, path.find_last_of(u"\\/") + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<DWORD> ThreadsOfThisProcess() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ids.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Waits, pumping messages, until the threads that were not there before the
// call have ended; false when some still run after the time limit.
bool WaitForNewThreads(const std::vector<DWORD>& before) {
  std::vector<HANDLE> running;
  for (const DWORD id : ThreadsOfThisProcess()) {
    if (std::binary_search(before.begin(), before.end(), id) || id == GetCurrentThreadId()) continue;
    if (HANDLE h = OpenThread(SYNCHRONIZE, FALSE, id)) running.push_back(h);
  }
  const DWORD deadline = GetTickCount() + kThreadWaitMilliseconds;
  while (!running.empty()) {
    const DWORD now = GetTickCount();
    if (static_cast<int32_t>(deadline - now) <= 0) break;
    const DWORD count = static_cast<DWORD>(std::min<size_t>(running.size(), MAXIMUM_WAIT_OBJECTS - 1));
    const DWORD result = MsgWaitForMultipleObjects(count, running.data(), FALSE, deadline - now, QS_ALLINPUT);
    if (result < WAIT_OBJECT_0 + count) {
      CloseHandle(running[result - WAIT_OBJECT_0]);
      running.erase(running.begin() + (result - WAIT_OBJECT_0));
    } else if (result == WAIT_OBJECT_0 + count) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(message.wParam));
          break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    } else {
      break;
    }
  }
  const bool allEnded = running.empty();
  for (HANDLE h : running) CloseHandle(h);
  return allEnded;
}

std::u16string ModulePath(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return U(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

bool SamePath(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.c_str()), -1,
                              reinterpret_cast<const wchar_t*>(b.c_str()), -1, TRUE) == CSTR_EQUAL;
}

// Loads the library at `path` itself. Full path only, and its own imports
// from the system folder: no library is found through the search path. Where
// the system hands back another module of the same name instead (Wine does
// for names of its own libraries), the file is loaded from a private copy
// under a name of its own; `copy` is then set to that copy.
HMODULE LoadPluginFile(const std::u16string& path, std::u16string& copy) {
  const DWORD flags = LOAD_LIBRARY_SEARCH_SYSTEM32;
  HMODULE library = LoadLibraryExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, flags);
  if (!library || SamePath(ModulePath(library), path)) return library;
  FreeLibrary(library);
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return nullptr;
  copy = U(temp, n) + u"torv-plugin-" + U(std::to_wstring(GetCurrentProcessId()).c_str()) + u"-" +
         path.substr(path.find_last_of(u"\\/") + 1);
  if (!CopyFileW(reinterpret_cast<const wchar_t*>(path.c_str()), reinterpret_cast<const wchar_t*>(copy.c_str()),
                 FALSE)) {
    copy.clear();
    return nullptr;
  }
  library = LoadLibraryExW(reinterpret_cast<const wchar_t*>(copy.c_str()), nullptr, flags);
  if (library && !SamePath(ModulePath(library), copy)) {
    FreeLibrary(library);
    library = nullptr;
  }
  return library;
}

void CallWolf(App& app, const std::u16string& path) {
  std::u16string copy;
  HMODULE library = LoadPluginFile(path, copy);
  bool unload = true;
  const FARPROC entry = library ? GetProcAddress(library, kWolfExportName) : nullptr;
  if (const auto wolf = reinterpret_cast<WolfEntry>(reinterpret_cast<void*>(entry))) {
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    HWND hostWindow = app.main;
    // A copy: the plug-in's dialog pumps our messages, and an open meanwhile
    // replaces the document's path.
    const std::u16string filePath = app.doc.path;
    const FileImage& image = app.doc.image;
    wolf(&hostWindow, reinterpret_cast<const wchar_t*>(filePath.c_str()),
         image.Loaded() ? image.FileBytes().data() : nullptr, image.Loaded() ? image.Size() : 0);
    unload = WaitForNewThreads(before);
  }
  if (library && unload) FreeLibrary(library);
  if (!copy.empty() && (!library || unload)) DeleteFileW(reinterpret_cast<const wchar_t*>(copy.c_str()));
}

}  // namespace

bool IsPluginFileName(std::u16string_view name) {
  if (name.size() < 4) return false;
  const std::u16string_view tail = name.substr(name.size() - 4);
  const char16_t* want = u".dll";
  for (size_t i = 0; i < 4; ++i) {
    const char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? static_cast<char16_t>(tail[i] + 32) : tail[i];
    if (c != want[i]) return false;
  }
  return true;
}

std::u16string PluginMenuText(std::u16string_view fileName) {
  return std::u16string(fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0));
}

void DiscoverPlugins(App& app, std::u16string folder) {
  PluginHost& host = app.plugins;
  if (host.popup) {  // listed before: the new listing replaces the old one
    RemoveMenu(GetMenu(app.main), 1, MF_BYPOSITION);
    DestroyMenu(host.popup);
    host.popup = nullptr;
    host.slots = {};
  }
  host.folder = folder.empty() ? ProgramFolder() : std::move(folder);
  if (host.folder.empty()) return;
  if (host.folder.back() != u'\\' && host.folder.back() != u'/') host.folder += u'\\';
  const std::u16string pattern = host.folder + u"*.dll";
  WIN32_FIND_DATAW found{};
  HANDLE listing = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  size_t used = 0;
  do {
    // The pattern also matches short names and names like "x.dllx": only a
    // file whose own name ends in ".dll" is a plug-in.
    const std::u16string name = U(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsPluginFileName(name)) continue;
    if (!host.popup) host.popup = CreatePopupMenu();
    PluginSlot& slot = host.slots[used];
    slot.command = IDM_PLUGIN_FIRST + static_cast<uint32_t>(used);
    slot.fileName = name;
    AppendMenuW(host.popup, MF_STRING, slot.command, W(PluginMenuText(name)));
    ++used;
  } while (used < kMaxPlugins && FindNextFileW(listing, &found));
  FindClose(listing);
  if (!host.popup) return;
  InsertMenuW(GetMenu(app.main), 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(host.popup), L"Plugins");
  DrawMenuBar(app.main);
}

bool InvokePlugin(App& app, uint32_t command) {
  if (command == 0) return false;
  PluginHost& host = app.plugins;
  const auto slot = std::find_if(host.slots.begin(), host.slots.end(),
                                 [command](const PluginSlot& s) { return s.command == command; });
  if (slot == host.slots.end()) return false;
  if (host.calling || slot->fileName.empty()) return true;
  host.calling = true;
  const HWND main = app.main;
  CallWolf(app, host.folder + slot->fileName);
  // The plug-in's dialog pumps our messages: the main window may have been
  // closed, and its state freed, during the call.
  if (AppOf(main) == &app) host.calling = false;
  return true;
}

}  // namespace torv::app
