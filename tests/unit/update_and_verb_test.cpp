// The update check's reply rule and server setting, and the Explorer verb's keys and command.
#include <gtest/gtest.h>

#include "app/portable/shell_verb.h"
#include "app/portable/update_check.h"

namespace torv::shell {
namespace {

// The cases treat "1.14" as the running version and compare bodies as text. "1.2" and "1.9" are
// newer because their digit after the dot sorts after '1', and "1.140" is newer as a longer text
// with the same start; "1.1" and "1.13" are not. A six-byte body, an empty one, one that does not
// begin with a digit, one with a trailing newline, and any status but 200 give Unknown.
TEST(UpdateReply, OnlyA200WithAVersionIsAnAnswerComparedAsText) {
  struct Case {
    uint32_t status;
    std::string_view body;
    UpdateAnswer answer;
  };
  const Case cases[] = {
      {200, "1.15", UpdateAnswer::Newer},   {200, "1.2", UpdateAnswer::Newer},
      {200, "1.9", UpdateAnswer::Newer},    {200, "1.140", UpdateAnswer::Newer},
      {200, "2", UpdateAnswer::Newer},      {200, "1.14", UpdateAnswer::UpToDate},
      {200, "1.1", UpdateAnswer::UpToDate}, {200, "1.13", UpdateAnswer::UpToDate},
      {200, "0.9", UpdateAnswer::UpToDate}, {200, "1.141", UpdateAnswer::Newer},
      // Not answers: a failed check never reads as "up to date".
      {200, "1.1400", UpdateAnswer::Unknown},  // six bytes
      {200, "", UpdateAnswer::Unknown},
      {200, "<html", UpdateAnswer::Unknown},
      {200, ".14", UpdateAnswer::Unknown},
      {200, "1.15\n", UpdateAnswer::Unknown},
      {404, "1.15", UpdateAnswer::Unknown},
      {500, "1.14", UpdateAnswer::Unknown},
      {0, "", UpdateAnswer::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeUpdateReply(c.status, c.body), c.answer) << c.status << " " << c.body;
}

TEST(UpdateReply, ManualCheckTexts) {
  // Unknown has its own message, so a manual check that fails says so instead of reporting up to
  // date.
  EXPECT_EQ(ManualCheckText(UpdateAnswer::Newer), u"New version available.\nDo you want to download it?");
  EXPECT_EQ(ManualCheckText(UpdateAnswer::UpToDate), u"TORV(zuffo) is up to date");
  EXPECT_EQ(ManualCheckText(UpdateAnswer::Unknown), u"Could not check for a new version.");
}

TEST(UpdateServerSetting, HostAndOptionalPortOnly) {
  struct Case {
    std::u16string_view setting;
    bool valid;
    std::u16string_view host;
    uint16_t port;
  };
  // Surrounding spaces are trimmed and the port defaults to 443. A port must follow the colon and
  // lie from 1 to 65535. A scheme, a path, a user part or an inner space makes the setting
  // invalid.
  const Case cases[] = {
      {u"", false, u"", 0},
      {u"   ", false, u"", 0},
      {u"updates.example.org", true, u"updates.example.org", 443},
      {u" localhost:8443 ", true, u"localhost", 8443},
      {u"localhost:0", false, u"", 0},
      {u"localhost:65536", false, u"", 0},
      {u"localhost:", false, u"", 0},
      {u"https://example.org", false, u"", 0},
      {u"example.org/path", false, u"", 0},
      {u"user@example.org", false, u"", 0},
      {u"exa mple.org", false, u"", 0},
  };
  for (const Case& c : cases) {
    const auto server = ParseUpdateServer(c.setting);
    // The setting is narrowed unit by unit only for the failure text, which is enough for these
    // ASCII cases.
    ASSERT_EQ(server.has_value(), c.valid) << std::string(c.setting.begin(), c.setting.end());
    if (!server) continue;
    EXPECT_EQ(server->host, c.host);
    EXPECT_EQ(server->port, c.port);
  }
}

TEST(ShellVerb, KeysAndQuotedCommand) {
  // The verb sits under the file class's shell key. The command quotes the program path, which may
  // hold spaces, and passes the chosen file as a quoted "%1".
  EXPECT_EQ(VerbKey(u"exefile"), u"exefile\\shell\\Open in TORV (zuffo)");
  EXPECT_EQ(VerbCommandKey(u"ocxfile"), u"ocxfile\\shell\\Open in TORV (zuffo)\\Command");
  EXPECT_EQ(VerbCommand(u"C:\\Program Files\\TORV\\TORV.exe"), u"\"C:\\Program Files\\TORV\\TORV.exe\" \"%1\"");
}

}  // namespace
}  // namespace torv::shell
