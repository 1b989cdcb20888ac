/*
 * Checks the helpers that turn the [Yara] settings values into scan inputs. The Rules value splits
 * on semicolons into trimmed, non-empty paths, and relative entries are joined to the program
 * folder. The Timeout value becomes a positive number of seconds, or 10 when it is absent or
 * invalid. The last test writes a real settings file and reads both values back through
 * ReadYaraSettings; a missing file gives no rules and the default timeout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/portable/settings.h"
#include "document/text.h"
#include "tests/support/pe_builder.h"

namespace torv::shell {
namespace {

using Texts = std::vector<std::u16string>;

TEST(YaraSettings, RulesValueGivesPathsFromTheProgramFolder) {
  struct Case {
    const char* what;
    std::u16string value;
    Texts expected;
  };
  const std::u16string folder = u"C:\\Tools\\";
  const std::vector<Case> cases = {
      {"missing", u"", {}},
      {"one absolute file", u"D:\\rules\\mine.yar", {u"D:\\rules\\mine.yar"}},
      {"several, blanks and empty entries dropped", u" D:\\a.yar ;; \\\\server\\share\\rules ;",
       {u"D:\\a.yar", u"\\\\server\\share\\rules"}},
      {"relative entries are beside the program", u"rules;sub\\x.yar", {u"C:\\Tools\\rules", u"C:\\Tools\\sub\\x.yar"}},
      {"a POSIX absolute path", u"/home/me/rules", {u"/home/me/rules"}},
  };
  for (const auto& c : cases) EXPECT_EQ(YaraRulePathsFromValue(c.value, folder), c.expected) << c.what;
  // The folder here lacks a trailing backslash, and the join still puts one in, so "Tools" and
  // "rules" do not run together.
  EXPECT_EQ(YaraRulePathsFromValue(u"rules", u"C:\\Tools"), Texts{u"C:\\Tools\\rules"});
}

TEST(YaraSettings, TimeoutValueIsAPositiveNumberOfSecondsOrTen) {
  const std::vector<std::pair<std::u16string, int32_t>> cases = {
      {u"", 10}, {u"0", 10}, {u"-5", 10}, {u"abc", 10}, {u"1", 1}, {u"30", 30}, {u"99999999999", INT32_MAX}};
  for (const auto& [value, seconds] : cases) EXPECT_EQ(YaraTimeoutFromValue(value), seconds) << Utf16ToUtf8(value);
}

TEST(YaraSettings, TheSectionIsReadFromTheSettingsFile) {
  const std::string path = test::WriteTempFile("yara.ini", test::Bytes{});
  ASSERT_TRUE(WriteSettings(Utf8ToUtf16(path), u"[Yara]", {{u"Rules", u"/r/a.yar;/r/b"}, {u"Timeout", u"3"}}));
  const YaraSettings settings = ReadYaraSettings(Utf8ToUtf16(path), u"/opt/torv/");
  EXPECT_EQ(settings.rulePaths, (Texts{u"/r/a.yar", u"/r/b"}));
  EXPECT_EQ(settings.timeoutSeconds, 3);
  const YaraSettings none = ReadYaraSettings(u"/no/such/torv.ini", u"/opt/torv/");
  EXPECT_TRUE(none.rulePaths.empty());
  EXPECT_EQ(none.timeoutSeconds, 10);
}

}  // namespace
}  // namespace torv::shell
