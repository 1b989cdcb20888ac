/*
 * Builds JSON reply bodies by string concatenation. VirusTotalReport writes one object per engine
 * under "scans", then fixed identifying fields around the caller's response code, total and
 * positives. MetaDefenderReport writes one scan_details member per engine, then fixed fields
 * around the caller's total_avs. Values are pasted in unescaped. VtEngineText fields must already
 * be JSON literals, and MdEngineText's name and threat go inside quotes as they are.
 * NumberedVtEngines makes predictable engine lists for the first report.
 */
#include "tests/support/scan_reply_builder.h"

#include <cstdio>

namespace torv::test {

std::string VirusTotalReport(const std::vector<VtEngineText>& engines, int responseCode, int total, int positives) {
  std::string body = "{\"scans\": {";
  for (size_t i = 0; i < engines.size(); ++i) {
    const VtEngineText& e = engines[i];
    // A separator goes before every engine but the first; an empty list gives "scans": {}.
    if (i) body += ", ";
    body += "\"" + e.name + "\": {\"detected\": " + e.detected + ", \"version\": " + e.version +
            ", \"result\": " + e.result + ", \"update\": " + e.update + "}";
  }
  // Only the engine list and the three numbers vary between calls; these fields are the same every
  // time.
  body += "}, \"scan_id\": \"0123abcd-1700000000\", \"sha1\": \"da39a3ee5e6b4b0d3255bfef95601890afd80709\", ";
  body += "\"resource\": \"d41d8cd98f00b204e9800998ecf8427e\", \"response_code\": " + std::to_string(responseCode);
  body += ", \"scan_date\": \"2026-01-01 10:00:00\", \"permalink\": \"https://example.invalid/file/x/\", ";
  body += "\"verbose_msg\": \"Scan finished, information embedded\", \"total\": " + std::to_string(total);
  body += ", \"positives\": " + std::to_string(positives);
  body += ", \"sha256\": \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\", ";
  body += "\"md5\": \"d41d8cd98f00b204e9800998ecf8427e\"}";
  return body;
}

std::vector<VtEngineText> NumberedVtEngines(int n) {
  std::vector<VtEngineText> engines;
  for (int i = 0; i < n; ++i) {
    char name[24];
    // %02d pads to two digits: Engine00 through Engine99, longer names after that.
    std::snprintf(name, sizeof name, "Engine%02d", i);
    VtEngineText e;
    e.name = name;
    // Every index divisible by 3 is detected; n = 7 flags 0, 3 and 6, with results Trojan.Gen.0,
    // Trojan.Gen.3 and Trojan.Gen.6.
    if (i % 3 == 0) {
      e.detected = "true";
      e.result = "\"Trojan.Gen." + std::to_string(i) + "\"";
    }
    // Versions are quoted JSON strings, e.g. "3.0" for index 3.
    e.version = "\"" + std::to_string(i) + ".0\"";
    engines.push_back(e);
  }
  return engines;
}

std::string MetaDefenderReport(const std::vector<MdEngineText>& engines, int totalAvs) {
  std::string body = "{\"data_id\":\"bzIzMDEyMHNfUjBNNXdfWjBx\",\"scan_results\":{\"scan_details\":{";
  for (size_t i = 0; i < engines.size(); ++i) {
    const MdEngineText& e = engines[i];
    if (i) body += ",";
    // resultCode and scanTime go in as JSON numbers, the other fields as quoted strings.
    body += "\"" + e.name + "\":{\"wait_time\":1,\"threat_found\":\"" + e.threat +
            "\",\"scan_result_i\":" + std::to_string(e.resultCode) + ",\"def_time\":\"" + e.definitionsTime +
            "\",\"scan_time\":" + std::to_string(e.scanTime) + "}";
  }
  body += "},\"rescan_available\":true,\"scan_all_result_i\":0,\"start_time\":\"2026-01-01T10:00:00.000Z\",";
  body += "\"total_time\":345,\"total_avs\":" + std::to_string(totalAvs);
  body += ",\"progress_percentage\":100,\"scan_all_result_a\":\"No Threat Detected\"},";
  body += "\"file_info\":{\"file_size\":0,\"md5\":\"D41D8CD98F00B204E9800998ECF8427E\"}}";
  return body;
}

}  // namespace torv::test
