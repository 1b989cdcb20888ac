// Paths held as UTF-16 (as the document and every view hold them) and the
// file system's own paths, converted without loss: on Windows the UTF-16
// itself, on POSIX the name's bytes through FileNameFromBytes and
// BytesOfFileName, so that a name that is not UTF-8 still opens its file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace torv {

std::filesystem::path ToFsPath(std::u16string_view path);
std::u16string FromFsPath(const std::filesystem::path& path);

}  // namespace torv
