// The update check without the network: what the request looks like, where
// it goes (a setting: we ship no built-in host), and how a reply is judged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torv::shell {

inline constexpr char16_t kOwnVersion[] = u"1.14";
inline constexpr char16_t kUpdateUserAgent[] = u"Vesko/1.14";
inline constexpr char16_t kUpdatePath[] = u"/zuffo/ver";
// The longest reply that can be a version number; longer ones are not answers.
inline constexpr size_t kMaxVersionReply = 5;

enum class UpdateAnswer {
  Newer,      // the server names a version above ours
  UpToDate,   // the server names ours or an older one
  Unknown,    // no answer: no host set, network or TLS failure, another status, a reply that is no version
};

// Judges a reply: only status 200 with a version-shaped body (1 to 5 bytes of
// digits and dots, starting with a digit) is an answer. The version is
// compared with ours as text over the reply's length, as strncmp does: 1.2 and
// 1.140 are newer than 1.14; 1.1 and 1.14 are not.
UpdateAnswer JudgeUpdateReply(uint32_t status, std::string_view body);

// Where the check goes: "[Update]" "Host=" in the settings file, as "name" or
// "name:port" (port 443 by default). Empty (the default) means no check.
struct UpdateServer {
  std::u16string host;
  uint16_t port = 443;
};
std::optional<UpdateServer> ParseUpdateServer(std::u16string_view setting);

// The texts the manual check shows.
std::u16string_view ManualCheckText(UpdateAnswer answer);
inline constexpr char16_t kUpdateCaption[] = u"Update";

}  // namespace torv::shell
