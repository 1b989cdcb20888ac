// The files of a batch run: paths named on the command line or read from
// standard input, and the files under named folders. A folder is walked
// without following symbolic links out of it; what cannot be read as a file
// still becomes an input, with the reason, so that it gets its error record.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace torv::cli {

struct BatchInput {
  std::filesystem::path path;
  std::u16string text;  // the path as records hold it (FromFsPath: lossless)
  std::string error;  // set when the input is known to be unreadable before it is opened
};

// Deepest folder a walk descends into; deeper folders get an error record.
inline constexpr size_t kMaxFolderDepth = 256;

// The inputs for one argument: the file itself, or every entry under a
// folder in name order (regular files; other entries with their reason).
void AddInputs(const std::filesystem::path& argument, std::vector<BatchInput>& inputs);

// One path per line (a trailing CR is dropped, empty lines are skipped).
void AddInputsFromLines(std::istream& lines, std::vector<BatchInput>& inputs);

}  // namespace torv::cli
