// torv-cli --batch: one JSON line per file for many files, files processed
// in parallel by worker threads of this process, each with its own Document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/batch_record.h"

namespace torv::cli {

struct BatchOptions {
  std::vector<std::u16string> inputs;  // files, folders, or "-" for paths on standard input
  size_t literalInputsFrom = SIZE_MAX;  // inputs from here on came after "--": "-" names a file
  RecordRequest request;
  unsigned jobs = 0;                   // 0: the number of cores
  std::u16string output;               // empty: standard output
  bool resume = false;                 // skip paths that already have a record in `output`
  double maxSeconds = 60;              // a file that takes longer gets an error record
  std::vector<std::u16string> systemDirs;  // folders searched for system libraries
  bool listOnly = false;               // print the inputs instead of their records
};

inline constexpr int kBatchExitOk = 0;
inline constexpr int kBatchExitOutputFailed = 1;

// With `listOnly`, one line per input instead: {"path": P} for a file to
// read, or the error record of an input known to be unreadable (the Dask
// runner splits this list into tasks).
// Runs the batch; returns the exit code. Progress goes to standard error when
// it is a terminal, and a summary line in any case.
int RunBatch(const BatchOptions& options);

// The paths that already have a whole record in an output file. A last line
// without its line break (a run killed while writing it) is cut off the file,
// so that the next record starts on a line of its own. False when the file
// exists but cannot be read or cut.
bool ReadRecordedPaths(const std::u16string& output, std::vector<std::u16string>& paths);

}  // namespace torv::cli
