/*
 * Finds the running program's own path through the /proc/self/exe link and builds paths to files
 * that sit in the same folder.
 */
#include <unistd.h>

#include <array>

#include "document/text.h"
#include "document/utf8.h"
#include "platform/program_files.h"

namespace torv::platform {

std::u16string ProgramPath() {
  std::array<char, 4096> buffer{};
  // readlink writes no terminating NUL, so n alone gives the length; one byte is held back, and a
  // longer target comes back cut to 4095 bytes.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return FileNameFromBytes(std::string_view(buffer.data(), static_cast<size_t>(n)));
}

std::u16string BesideProgram(std::u16string_view name) {
  const std::u16string program = ProgramPath();
  const size_t slash = program.find_last_of(u'/');
  // An empty or slash-free program path gives an empty result; "/opt/x/prog" with "a.dat" gives
  // "/opt/x/a.dat".
  if (slash == std::u16string::npos) return {};
  return program.substr(0, slash + 1) + std::u16string(name);
}

}  // namespace torv::platform
