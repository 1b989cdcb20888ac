// The online look-ups' reply parsers and captions on arbitrary bodies, with
// every status class.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dossier/online/scan_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torv::dossier;
  LookupReply reply;
  reply.body.assign(reinterpret_cast<const char*>(data), size);
  for (uint32_t status : {200u, 404u, 500u}) {
    reply.status = status;
    const ScanOutcome vt = VirusTotalOutcome(reply);
    const ScanOutcome md = MetaDefenderOutcome(reply);
    if (vt.rows.size() > kMaxEngines || md.rows.size() > kMaxEngines) __builtin_trap();
  }
  return 0;
}
