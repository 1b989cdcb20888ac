// The online look-ups' reply parsers and captions, and the update check's
// reply rule and host setting, on arbitrary bodies with every status class.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/portable/update_check.h"
#include "document/text.h"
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
    const auto answer = torv::shell::JudgeUpdateReply(status, reply.body);
    if (status != 200 && answer != torv::shell::UpdateAnswer::Unknown) __builtin_trap();
    (void)torv::shell::ManualCheckText(answer);
  }
  if (const auto server = torv::shell::ParseUpdateServer(torv::Utf8ToUtf16(reply.body)); server && server->host.empty())
    __builtin_trap();
  return 0;
}
