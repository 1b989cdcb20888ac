/*
 * Converts between the UTF-16 paths the document holds and std::filesystem paths: on Windows unit
 * by unit as wchar_t, elsewhere through the file-name byte helpers.
 */
#include "document/fs_path.h"

#include "document/text.h"
#include "document/utf8.h"

namespace torv {

std::filesystem::path ToFsPath(std::u16string_view path) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
#else
  return std::filesystem::path(BytesOfFileName(path));
#endif
}

std::u16string FromFsPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  return std::u16string(native.begin(), native.end());
#else
  return FileNameFromBytes(path.native());
#endif
}

}  // namespace torv
