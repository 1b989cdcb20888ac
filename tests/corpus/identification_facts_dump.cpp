// Prints IdentificationFacts, ReadGoBuildInfo and FindOverlay of each file
// named on the command line as one JSON object per line, for the corpus
// check of the identification facts (until torv-cli shows the node).
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "document/text.h"
#include "identify/identification_facts.h"

int main(int argc, char** argv) {
  using torv::Utf16ToUtf8;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 1;
    }
    const torv::FileImage image{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    nlohmann::json out;
    out["file"] = argv[i];
    out["findings"] = nlohmann::json::array();
    for (const torv::Finding& f : torv::IdentificationFacts(image)) {
      out["findings"].push_back({{"kind", Utf16ToUtf8(torv::FindingKindText(f.kind))},
                                 {"name", Utf16ToUtf8(f.name)},
                                 {"version", Utf16ToUtf8(f.version)},
                                 {"evidence", Utf16ToUtf8(f.evidence)},
                                 {"packedHint", f.packedHint}});
    }
    if (const auto go = torv::ReadGoBuildInfo(image))
      out["go"] = {{"offset", go->offset},
                   {"version", Utf16ToUtf8(go->goVersion)},
                   {"module", Utf16ToUtf8(go->modulePath)},
                   {"module_version", Utf16ToUtf8(go->moduleVersion)}};
    if (const auto overlay = torv::FindOverlay(image))
      out["overlay"] = {{"offset", overlay->offset}, {"size", overlay->size}, {"entropy", overlay->entropy}};
    std::cout << out.dump() << "\n";
  }
  return 0;
}
