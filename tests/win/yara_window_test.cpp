// The "YARA" node in the real window: the [Yara] settings add it, a change of
// the rules file shows at the next selection, and the libyara of the Windows
// build compiles and scans (rules opened by their wide path).
#include <cstdlib>
#include <cwchar>
#include <string>

#include "document/text.h"
#include "hexedit/hex_window.h"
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

TEST_F(YaraWindowTest, FollowInHexEditorGoesToTheMatch) {
  const std::wstring rules = WriteFile(dir + L"pe.yar", TextBytes("rule PeSignature { strings: $pe = { 50 45 00 00 } "
                                                                  "condition: $pe at uint32(0x3C) }\n"));
  OpenWithRules(rules);
  ASSERT_TRUE(SelectNode(L"YARA"));
  ASSERT_EQ(ListCount(state->upper.list), 1);
  SelectRow(state->upper.list, 0);
  ASSERT_EQ(ListCount(state->lower.list), 1);
  SelectRow(state->lower.list, 0);
  const std::wstring offset = ListCell(state->lower.list, 0, 2);
  ASSERT_NE(offset, L"00000000");
  state->contextList = ListId::Lower;
  Command(32816);  // "Follow in Hex editor"
  ASSERT_NE(state->hexEditor, nullptr);
  const std::wstring status = hexedit::HexEditorStatusText(state->hexEditor);
  wchar_t expected[32] = {};
  swprintf(expected, 32, L"Offset=0x%lX", std::wcstoul(offset.c_str(), nullptr, 16));
  EXPECT_NE(status.find(expected), std::wstring::npos) << Narrow(status);
  // The open editor moves to the next match followed.
  SelectRow(state->upper.list, 0);
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  ASSERT_TRUE(SelectNode(L"YARA"));
  SelectRow(state->upper.list, 0);
  SelectRow(state->lower.list, 0);
  const HWND editor = state->hexEditor;
  Command(32816);
  EXPECT_EQ(state->hexEditor, editor);
}

TEST_F(YaraWindowTest, IdentificationListsTheFactsAndTheShippedRules) {
  CreateWindowWith();
  OpenPreset(WriteFile(dir + L"sample.exe", SampleExe()));
  ASSERT_TRUE(SelectNode(L"Identification"));
  EXPECT_EQ(state->doc.nodeId, 0x129);
  ASSERT_GE(ListCount(state->upper.list), 1);
  EXPECT_EQ(state->doc.upper.Columns()[1].title, u"Kind");
  for (int row = 0; row < ListCount(state->upper.list); ++row)  // the rule set beside the program compiles
    EXPECT_NE(ListCell(state->upper.list, row, 1), L"rules") << Narrow(ListCell(state->upper.list, row, 4));
}

TEST_F(YaraWindowTest, WithoutRulesThereIsNoNode) {
  CreateWindowWith();
  OpenPreset(WriteFile(dir + L"sample.exe", SampleExe()));
  EXPECT_NE(FindTreeItem(state->tree, L"Identification"), nullptr);
  EXPECT_EQ(FindTreeItem(state->tree, L"YARA"), nullptr);
}

}  // namespace
}  // namespace torv::wintest
