#include "cli/batch_inputs.h"

#include <algorithm>
#include <system_error>

#include "document/fs_path.h"
#include "document/text.h"

namespace torv::cli {

namespace fs = std::filesystem;

namespace {

// True when `path` is `root` or lies under it, component by component.
bool IsInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last component of "dir/"
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

BatchInput Input(const fs::path& path, std::string error = {}) { return {path, FromFsPath(path), std::move(error)}; }

// A symbolic link met in a walk: a file inside the folder is an input; a link
// out of the folder or to a folder is not followed. A dangling link is left to
// the open, which reports it.
BatchInput LinkInput(const fs::path& link, const fs::path& canonicalRoot) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) return Input(link);
  if (!IsInside(target, canonicalRoot)) return Input(link, "symbolic link leads out of the folder: not followed");
  if (fs::is_directory(target, ec)) return Input(link, "symbolic link to a folder: not followed");
  return Input(link);
}

std::vector<fs::directory_entry> SortedEntries(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  return entries;
}

void WalkFolder(const fs::path& folder, const fs::path& canonicalRoot, size_t depth, std::vector<BatchInput>& inputs) {
  if (depth > kMaxFolderDepth) {
    inputs.push_back(Input(folder, "folder nested too deep: not walked"));
    return;
  }
  std::error_code ec;
  const auto entries = SortedEntries(folder, ec);
  if (ec) {
    inputs.push_back(Input(folder, "cannot list the folder: " + ec.message()));
    return;
  }
  for (const fs::directory_entry& entry : entries) {
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) {
      inputs.push_back(Input(entry.path(), "cannot read the entry: " + ec.message()));
    } else if (fs::is_symlink(status)) {
      inputs.push_back(LinkInput(entry.path(), canonicalRoot));
    } else if (fs::is_directory(status)) {
      WalkFolder(entry.path(), canonicalRoot, depth + 1, inputs);
    } else if (fs::is_regular_file(status)) {
      inputs.push_back(Input(entry.path()));
    } else {
      inputs.push_back(Input(entry.path(), "not a regular file"));
    }
  }
}

}  // namespace

void AddInputs(const fs::path& argument, std::vector<BatchInput>& inputs) {
  std::error_code ec;
  if (!fs::is_directory(argument, ec)) {
    inputs.push_back(Input(argument));  // a file, or a path the open will report
    return;
  }
  const fs::path root = fs::canonical(argument, ec);
  if (ec) {
    inputs.push_back(Input(argument, "cannot resolve the folder: " + ec.message()));
    return;
  }
  WalkFolder(argument, root, 0, inputs);
}

void AddInputsFromLines(std::istream& lines, std::vector<BatchInput>& inputs) {
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
#ifdef _WIN32
    AddInputs(ToFsPath(Utf8ToUtf16(line)), inputs);
#else
    AddInputs(fs::path(line), inputs);  // the line's bytes, whatever they are
#endif
  }
}

}  // namespace torv::cli
