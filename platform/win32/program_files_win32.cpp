/*
 * Finds the running program's own path and builds paths to files in the same folder.
 */
#include <windows.h>

#include <vector>

#include "platform/program_files.h"

namespace torv::platform {

std::u16string ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // GetModuleFileNameW returns the full buffer length when it truncates, so the buffer doubles
    // from 260 until the path fits; past 32768 units the result is empty.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::u16string(buffer.begin(), buffer.begin() + n);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Example: program C:\a\t.exe and name x.dll give C:\a\x.dll; with no separator, as with an empty
// program path, the result is empty.
std::u16string BesideProgram(std::u16string_view name) {
  const std::u16string program = ProgramPath();
  const size_t slash = program.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return {};
  return program.substr(0, slash + 1) + std::u16string(name);
}

}  // namespace torv::platform
