// What the code nodes share while one file is open: its code facts, a
// decoder and the analysis, built once and reused by both nodes and by
// every row's lower list.
#pragma once

#include <memory>
#include <vector>

#include "code/code_analysis.h"
#include "code/code_facts.h"
#include "code/decoder.h"
#include "document/document.h"

namespace torv {

struct CodeViewCache {
  uint64_t image = 0;               // Document::imageGeneration
  std::vector<uint32_t> requests;   // Document::codeRequests it was built with
  CodeFacts facts;
  std::unique_ptr<CodeDecoder> decoder;
  CodeAnalysis analysis;
};

// The cache of the open file, built anew when the bytes or the requested
// addresses changed.
CodeViewCache& CodeCache(Document& doc);

}  // namespace torv
