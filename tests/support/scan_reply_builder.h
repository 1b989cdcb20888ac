// Reply bodies shaped like the two scanning services' answers, for the
// parser tests and the Windows look-up tests' fake server.
#pragma once

#include <string>
#include <vector>

namespace torv::test {

struct VtEngineText {
  std::string name;
  std::string detected = "false";  // raw JSON values
  std::string version = "\"1.0\"";
  std::string result = "null";
  std::string update = "\"20260101\"";
};

// {"scans": {...}, "scan_id": ..., "response_code": R, "scan_date": ..., "total": T, "positives": P, ...}
// with the service's ": " and ", " separators.
std::string VirusTotalReport(const std::vector<VtEngineText>& engines, int responseCode, int total, int positives);

// n engines named Engine00, Engine01, ... ; every third one detected.
std::vector<VtEngineText> NumberedVtEngines(int n);

struct MdEngineText {
  std::string name;
  int resultCode = 0;
  std::string threat;  // string content
  std::string definitionsTime = "2026-01-01T00:00:00.000Z";
  int scanTime = 12;
};

// {"data_id": ..., "scan_results": {"scan_details": {...}, "rescan_available": true,
//  "scan_all_result_i": 0, "start_time": ..., "total_time": ..., "total_avs": T, ...}, "file_info": {...}}
// with the engine keys in the service's own order (threat, result, def_time, scan_time).
std::string MetaDefenderReport(const std::vector<MdEngineText>& engines, int totalAvs);

}  // namespace torv::test
