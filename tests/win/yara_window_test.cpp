// The "YARA" node in the real window: the [Yara] settings add it, a change of
// the rules file shows at the next selection, and the libyara of the Windows
// build compiles and scans (rules opened by their wide path).
#include <string>

#include "document/text.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

test::Bytes TextBytes(const std::string& text) { return test::Bytes(text.begin(), text.end()); }

class YaraWindowTest : public WindowTest {
 protected:
  void OpenWithRules(const std::wstring& rules) {
    // The settings file in UTF-8, the rules' name being not ASCII.
    const std::string settings = Utf16ToUtf8(u"[Yara]\r\nRules=" + U16(rules) + u"\r\nTimeout=5\r\n");
    WriteFile(SettingsPath(), test::Bytes(settings.begin(), settings.end()));
    CreateWindowWith();
    OpenPreset(WriteFile(dir + L"sample.exe", SampleExe()));
  }
};

TEST_F(YaraWindowTest, RulesFromTheSettingsFileMatchAndListTheirStrings) {
  const std::wstring rules = WriteFile(dir + L"r\u00E8gles.yar",
                                       TextBytes("rule DosMagic : header { meta: description = \"MZ at 0\" "
                                                 "strings: $mz = \"MZ\" condition: $mz at 0 }\n"));
  OpenWithRules(rules);
  ASSERT_NE(FindTreeItem(state->tree, L"YARA"), nullptr);
  ASSERT_TRUE(SelectNode(L"YARA"));
  EXPECT_EQ(state->doc.nodeId, 0x12A);
  ASSERT_EQ(ListCount(state->upper.list), 1) << Narrow(ListCell(state->upper.list, 0, 1) + L" | " +
                                                    ListCell(state->upper.list, 0, 4));
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"DosMagic");
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"r\u00E8gles");
  EXPECT_EQ(ListCell(state->upper.list, 0, 4), L"MZ at 0");
  SelectRow(state->upper.list, 0);
  ASSERT_EQ(ListCount(state->lower.list), 1);
  EXPECT_EQ(ListCell(state->lower.list, 0, 1), L"$mz");
  EXPECT_EQ(ListCell(state->lower.list, 0, 2), L"00000000");
  EXPECT_EQ(ListCell(state->lower.list, 0, 6), L"4D 5A");

  // A broken rules file: the message row at the next selection of the node.
  WriteFile(rules, TextBytes("rule Broken { condition: $none }\n"));
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  ASSERT_TRUE(SelectNode(L"YARA"));
  ASSERT_GE(ListCount(state->upper.list), 1);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"Error");
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), rules);
}

TEST_F(YaraWindowTest, WithoutRulesThereIsNoNode) {
  CreateWindowWith();
  OpenPreset(WriteFile(dir + L"sample.exe", SampleExe()));
  EXPECT_NE(FindTreeItem(state->tree, L"Identification"), nullptr);
  EXPECT_EQ(FindTreeItem(state->tree, L"YARA"), nullptr);
}

}  // namespace
}  // namespace torv::wintest
