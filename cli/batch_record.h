// One line of a batch run: a JSON object about one file, written whole.
//   {"path": ..., "size": N, "sha256": ..., "pe": true, "status": {...},
//    "report": TEXT, "nodes": {LABEL: {"upper": ..., "lower": ...}}, "all": {...}}
// or, for a file that cannot be shown, {"path": ..., "error": REASON}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/batch_inputs.h"

namespace torv::cli {

inline constexpr uint64_t kDefaultMaxBytes = uint64_t{2} << 30;  // 2 GiB

struct RecordRequest {
  bool report = false;                // the file-information report
  std::vector<std::u16string> nodes;  // these nodes' lists
  bool all = false;                   // every node, as `torv-cli FILE --all --json`
  uint64_t maxBytes = kDefaultMaxBytes;
  std::u16string suspiciousPath;      // the suspicious-name list of the string nodes
  int32_t minLength = 0;              // minimum string length; 0 gives 2
};

struct Record {
  std::string line;  // one JSON object and "\n"
  bool error = false;
};

// The record of one input. Never throws.
Record BuildRecord(const BatchInput& input, const RecordRequest& request);

// An error record for a path.
Record ErrorRecord(const std::string& pathText, const std::string& reason);

}  // namespace torv::cli
