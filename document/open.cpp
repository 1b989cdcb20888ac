// The open procedure and the path rules around it.
#include <algorithm>

#include "document/document.h"

namespace torv {

namespace {
constexpr size_t kMaxPath = 259;
}

std::u16string StripQuotes(std::u16string path) {
  if (!path.empty() && path.front() == u'"') {
    path.erase(0, 1);
    if (!path.empty()) path.pop_back();
  }
  return path;
}

std::u16string CommandLinePath(std::u16string_view commandLine, std::u16string_view currentDirectory) {
  if (commandLine.empty()) return {};
  // A text that already names a folder (either separator, or a drive letter)
  // is taken as it stands; only a bare name is looked for in the current directory.
  const bool hasFolder = commandLine.find_first_of(u"\\/") != std::u16string_view::npos ||
                         (commandLine.size() >= 2 && commandLine[1] == u':');
  if (hasFolder) return std::u16string(commandLine.substr(0, kMaxPath));
  std::u16string directory(currentDirectory);
  if (directory.empty() || directory.back() != u'\\') directory += u'\\';
  // One separator between directory and name, never two.
  std::u16string path = directory + std::u16string(commandLine);
  return path.substr(0, kMaxPath);
}

std::u16string FileNameOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string WindowTitle(std::u16string_view path, bool modified) {
  return ((modified ? u"TORV - *" : u"TORV - ") + std::u16string(path)).substr(0, kMaxPath);
}

}  // namespace torv
