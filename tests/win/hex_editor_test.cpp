// The hex editor window over the main window's document: typing, Refresh,
// Save, Goto, a captured mouse outside the window, and a new file or the end
// of the main window while the editor is open.
#include "hexedit/hex_window.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

class HexEditorTest : public WindowTest {
 protected:
  void OpenSample() {
    original = SampleExe();
    path = WriteFile(dir + L"hex.exe", original);
    CreateWindowWith();
    OpenPreset(path);
  }
  HWND OpenEditor() {
    Command(2006);
    HWND editor = state->hexEditor;
    EXPECT_NE(editor, nullptr);
    EXPECT_TRUE(IsWindow(editor));
    return editor;
  }
  void Type(HWND editor, const std::wstring& text) {
    for (wchar_t c : text) TypeChar(editor, c);
  }
  void Mouse(HWND editor, UINT message, int x, int y) {
    SendMessageW(editor, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                 MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y))));
    Pump();
  }

  test::Bytes original;
  std::wstring path;
};

TEST_F(HexEditorTest, TypedDigitsReachTheDocumentTheViewsAfterRefreshAndTheSavedFile) {
  OpenSample();
  HWND editor = OpenEditor();
  EXPECT_EQ(Title(editor), hexedit::kHexEditorClass);
  EXPECT_NE(GetDlgItem(editor, hexedit::kHexStatusBarId), nullptr);
  ASSERT_TRUE(hexedit::HexEditorGoto(editor, L"2", false));  // e_cblp
  Type(editor, L"41");
  EXPECT_EQ(state->doc.image.U8(2), 0x41);
  EXPECT_EQ(hexedit::HexEditorStatusText(editor), L"X:00000003 - Y:00000000, Offset=0x3");
  Command(2004);  // Refresh
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0041");
  EXPECT_TRUE(IsWindow(editor));
  Command(2003);  // Save
  test::Bytes expected = original;
  expected[2] = 0x41;
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(HexEditorTest, GotoAnRvaPutsTheCaretOnItsFileOffset) {
  OpenSample();
  HWND editor = OpenEditor();
  const uint64_t offset = RvaToOffset(state->doc.image, 0x1010);
  ASSERT_LT(offset, state->doc.image.Size());
  ASSERT_TRUE(hexedit::HexEditorGoto(editor, L"1010", true));
  wchar_t expected[64];
  swprintf(expected, 64, L"Offset=0x%llX", static_cast<unsigned long long>(offset));
  EXPECT_NE(hexedit::HexEditorStatusText(editor).find(expected), std::wstring::npos);
  EXPECT_FALSE(hexedit::HexEditorGoto(editor, L"123456789", false));  // above 32 bits
  Type(editor, L"9");
  EXPECT_EQ(state->doc.image.U8(offset), 0x9C);  // 0xCC with its high nibble replaced
}

TEST_F(HexEditorTest, ADragOutsideTheWindowNeverWritesOutsideTheFile) {
  OpenSample();
  HWND editor = OpenEditor();
  Mouse(editor, WM_LBUTTONDOWN, -300, -200);
  Mouse(editor, WM_MOUSEMOVE, 30000, 30000);
  Mouse(editor, WM_MOUSEMOVE, -30000, -5);
  Mouse(editor, WM_LBUTTONUP, -30000, -30000);
  Type(editor, L"7");
  // The caret stayed on the first visible row's text: the first byte's high nibble.
  EXPECT_EQ(state->doc.image.U8(0), 0x7D);
  const std::vector<uint8_t> now(state->doc.image.FileBytes().begin(), state->doc.image.FileBytes().end());
  EXPECT_TRUE(std::equal(now.begin() + 1, now.end(), original.begin() + 1));
}

TEST_F(HexEditorTest, AnotherFileOrTheEndOfTheMainWindowLeavesNoStaleEditor) {
  OpenSample();
  HWND editor = OpenEditor();
  ASSERT_TRUE(hexedit::HexEditorGoto(editor, L"500", false));
  const std::wstring small = WriteFile(dir + L"small.bin", test::Bytes(0x20, 0xAB));
  OpenPreset(small);
  ASSERT_TRUE(IsWindow(editor));
  EXPECT_EQ(state->doc.image.Size(), 0x20u);
  // The caret came back into the 32-byte file; typing writes into the new bytes.
  ASSERT_TRUE(hexedit::HexEditorGoto(editor, L"1F", false));
  Type(editor, L"0");
  EXPECT_EQ(state->doc.image.U8(0x1F), 0x0B);
  // The same command brings the one editor forward.
  Command(2006);
  EXPECT_EQ(state->hexEditor, editor);
  Destroy();
  EXPECT_FALSE(IsWindow(editor));
}

}  // namespace
}  // namespace torv::wintest
