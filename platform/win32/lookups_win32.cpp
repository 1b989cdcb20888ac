// System look-ups on Windows: the system and Windows folders through
// FindFirstFileW, the version API for descriptions, dbghelp's
// UnDecorateSymbolName loaded from the system folder by full path (never by
// bare name, which would search the program's and the current folder).
// Export names come from our own reader of the library file: no library
// named by an inspected file is mapped into this process.
#include <windows.h>

#include <mutex>

#include "document/file_image.h"
#include "document/text.h"
#include "platform/common/pe_readers.h"
#include "platform/lookups.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {

constexpr size_t kUndecoratedBytes = 4096;
constexpr size_t kDecoratedBytes = 4096;
constexpr size_t kDescriptionCapacity = 1023;

std::mutex& ConfigMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::u16string>& Configured() {
  static std::vector<std::u16string> folders;
  return folders;
}

std::u16string FromWide(const wchar_t* text, size_t length) { return {text, text + length}; }
std::wstring ToWide(std::u16string_view text) { return {text.begin(), text.end()}; }

std::u16string SystemFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? FromWide(buffer, n) : std::u16string();
}

std::u16string WindowsFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? FromWide(buffer, n) : std::u16string();
}

using UnDecorateFn = DWORD(WINAPI*)(PCSTR, PSTR, DWORD, DWORD);

struct Dbghelp {
  HMODULE module = nullptr;
  UnDecorateFn undecorate = nullptr;
};

// dbghelp.dll from the system folder, loaded once and kept.
const Dbghelp& LoadDbghelp() {
  static const Dbghelp dbghelp = [] {
    Dbghelp d;
    const std::u16string folder = SystemFolder();
    if (folder.empty()) return d;
    const std::wstring path = ToWide(folder + u"\\dbghelp.dll");
    d.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (d.module)
      d.undecorate = reinterpret_cast<UnDecorateFn>(reinterpret_cast<void*>(GetProcAddress(d.module, "UnDecorateSymbolName")));
    return d;
  }();
  return dbghelp;
}

}  // namespace

void SetSystemDirectories(std::vector<std::u16string> directories) {
  const std::lock_guard lock(ConfigMutex());
  Configured() = std::move(directories);
}

std::vector<std::u16string> SystemDirectories() {
  {
    const std::lock_guard lock(ConfigMutex());
    if (!Configured().empty()) return Configured();
  }
  std::vector<std::u16string> folders;
  for (auto folder : {SystemFolder(), WindowsFolder()})
    if (!folder.empty()) folders.push_back(std::move(folder));
  return folders;
}

std::optional<std::u16string> FindSystemDll(std::u16string_view name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  for (const auto& folder : SystemDirectories()) {
    const std::u16string path = folder + u"\\" + std::u16string(name);
    WIN32_FIND_DATAW found{};
    const HANDLE handle = FindFirstFileW(ToWide(path).c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) continue;
    FindClose(handle);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return path;
  }
  return std::nullopt;
}

std::u16string ReadFileDescription(std::u16string_view path) {
  const std::wstring wide = ToWide(path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
  if (size == 0) return {};
  std::vector<uint8_t> data(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) return {};
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      translations == nullptr || length < sizeof(Translation))
    return {};
  wchar_t key[64];
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", translations[0].language,
           translations[0].codePage);
  wchar_t* text = nullptr;
  if (!VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&text), &length) || text == nullptr) return {};
  const size_t n = wcsnlen(text, std::min<size_t>(length, kDescriptionCapacity));
  return FromWide(text, n);
}

std::optional<std::u16string> UndecorateName(std::u16string_view name) {
  const Dbghelp& dbghelp = LoadDbghelp();
  if (!dbghelp.module) return std::nullopt;
  if (!dbghelp.undecorate) return std::u16string();
  std::string narrow;
  for (char16_t c : name.substr(0, kDecoratedBytes - 1)) narrow.push_back(static_cast<char>(c & 0xFF));
  char out[kUndecoratedBytes] = {};
  // dbghelp's functions are not safe to call from two threads at once
  // (torv-cli --batch --jobs N runs views in parallel).
  static std::mutex undecorateMutex;
  const std::lock_guard lock(undecorateMutex);
  if (dbghelp.undecorate(narrow.c_str(), out, static_cast<DWORD>(sizeof out), 0) == 0) return std::nullopt;
  out[sizeof out - 1] = 0;
  return Widen(std::string_view(out));
}

}  // namespace torv::platform
