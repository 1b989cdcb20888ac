// One line of a batch run: a JSON object about one file, written whole.
//   {"path": ..., "size": N, "sha256": ..., "pe": true, "status": {...},
//    "identification": {"columns": ..., "rows": ...} (PE files),
//    "report": TEXT, "nodes": {LABEL: {"upper": ..., "lower": ...}}, "all": {...}}
// or, for a file that cannot be shown, {"path": ..., "error": REASON}.
// The path is written exactly (OutputWriter::PutJsonPath).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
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
  std::vector<std::u16string> yaraRulePaths;  // the "YARA" node's rules (files or folders)
  int32_t yaraTimeoutSeconds = 0;             // seconds per YARA scan; 0 gives 10
  std::u16string identificationRulesPath;     // the "Identification" node's rule set
};

// A record's text: held in memory, or, once it passes kRecordInMemory bytes,
// its head in a temporary file, so that the record of every node of a large
// hostile file costs disk space rather than its size in memory.
inline constexpr size_t kRecordInMemory = size_t{16} << 20;

struct Record {
  std::string line;                  // one JSON object and "\n" (after `spill`'s bytes, when there are any)
  std::shared_ptr<std::FILE> spill;  // the record's head, or null
  bool error = false;
};

// Writes a record whole to a stream and flushes it; false when a write failed.
bool WriteRecord(std::FILE* file, const Record& record);

// The record of one input. Never throws.
Record BuildRecord(const BatchInput& input, const RecordRequest& request);

// An error record for a path.
Record ErrorRecord(std::u16string_view path, const std::string& reason);

}  // namespace torv::cli
