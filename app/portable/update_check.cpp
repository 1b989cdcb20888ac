/*
 * Judges an update server's reply and reads the server address from a setting, without touching
 * the network. JudgeUpdateReply first checks the reply's shape with IsVersionShaped, then compares
 * it with the own version. ParseUpdateServer checks a "name[:port]" setting. ManualCheckText turns
 * an answer into the message shown.
 */
#include "app/portable/update_check.h"

#include <algorithm>

namespace torv::shell {

namespace {

// The reply must be at most kMaxVersionReply bytes and start with a digit, with only digits and
// dots after it: "1..2" passes, while "v1" and "" do not.
bool IsVersionShaped(std::string_view body) {
  if (body.empty() || body.size() > kMaxVersionReply) return false;
  if (body[0] < '0' || body[0] > '9') return false;
  return std::all_of(body.begin(), body.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

UpdateAnswer JudgeUpdateReply(uint32_t status, std::string_view body) {
  if (status != 200 || !IsVersionShaped(body)) return UpdateAnswer::Unknown;
  // strncmp(reply, "1.14", n): the shorter side ends at its terminator.
  constexpr std::string_view own = "1.14";
  // Only the reply's bytes are walked, and the own version reads as 0 past its end. "1.140" meets
  // '0' against 0 and is Newer; "1.1" runs out equal and is UpToDate.
  for (size_t i = 0; i < body.size(); ++i) {
    const unsigned char ours = i < own.size() ? static_cast<unsigned char>(own[i]) : 0;
    const unsigned char theirs = static_cast<unsigned char>(body[i]);
    if (theirs != ours) return theirs > ours ? UpdateAnswer::Newer : UpdateAnswer::UpToDate;
  }
  return UpdateAnswer::UpToDate;
}

std::optional<UpdateServer> ParseUpdateServer(std::u16string_view setting) {
  while (!setting.empty() && setting.front() == u' ') setting.remove_prefix(1);
  while (!setting.empty() && setting.back() == u' ') setting.remove_suffix(1);
  if (setting.empty()) return std::nullopt;
  UpdateServer server;
  // The last colon splits off the port: "host.lan:8443" gives port 8443, while "host.lan" keeps
  // 443.
  const size_t colon = setting.rfind(u':');
  std::u16string_view host = setting;
  if (colon != std::u16string_view::npos) {
    const std::u16string_view digits = setting.substr(colon + 1);
    // Five digits at most keep the sum below 100000, so it cannot overflow. "host:" with no digits
    // is refused.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    uint32_t port = 0;
    for (char16_t c : digits) {
      if (c < u'0' || c > u'9') return std::nullopt;
      port = port * 10 + (c - u'0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    server.port = static_cast<uint16_t>(port);
    host = setting.substr(0, colon);
  }
  // A host name only: no scheme, path, credentials or blanks.
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (char16_t c : host) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                    c == u'-';
    if (!ok) return std::nullopt;
  }
  server.host = std::u16string(host);
  return server;
}

std::u16string_view ManualCheckText(UpdateAnswer answer) {
  switch (answer) {
    case UpdateAnswer::Newer: return u"New version available.\nDo you want to download it?";
    case UpdateAnswer::UpToDate: return u"TORV(zuffo) is up to date";
    case UpdateAnswer::Unknown: break;
  }
  return u"Could not check for a new version.";
}

}  // namespace torv::shell
