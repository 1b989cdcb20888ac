#include "code/code_cache.h"

namespace torv {

namespace {

// What one kept call site costs as a record and as the lower row it may become.
constexpr size_t kBytesPerSite = 64;

}  // namespace

CodeViewCache& CodeCache(Document& doc) {
  if (doc.code && doc.code->image == doc.imageGeneration && doc.code->requests == doc.codeRequests) return *doc.code;
  auto cache = std::make_shared<CodeViewCache>();
  cache->image = doc.imageGeneration;
  cache->requests = doc.codeRequests;
  cache->facts = ReadCodeFacts(doc.image, doc.codeRequests);
  const CodeFacts& facts = cache->facts;
  cache->decoder = std::make_unique<CodeDecoder>(facts.arch, facts.imageBase, facts.sizeOfImage);
  if (cache->decoder->Usable()) {
    cache->analysis = AnalyseCode(doc.image, facts, *cache->decoder, ListByteBudget(doc.image.Size()) / kBytesPerSite);
  } else {
    cache->analysis.callsOut.assign(facts.addresses.size(), 0);
    cache->analysis.called.assign(facts.addresses.size(), 0);
  }
  doc.code = std::move(cache);
  return *doc.code;
}

}  // namespace torv
