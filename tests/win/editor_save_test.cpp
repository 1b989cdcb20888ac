// The in-place editor over a list cell, then Save, Save As and failed writes.
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

class EditorSaveTest : public WindowTest {
 protected:
  void OpenSample() {
    original = SampleExe();
    path = WriteFile(dir + L"edit.exe", original);
    CreateWindowWith();
    OpenPreset(path);
    ASSERT_NE(state->upper.list, nullptr);
  }
  // Double-clicks a cell, types a text and ends with `key`.
  void EditCell(int item, int column, const std::wstring& text, wchar_t key) {
    SelectRow(state->upper.list, item);
    NotifyList(state->upper.list, NM_DBLCLK, item, column);
    HWND box = GetDlgItem(state->upper.list, app::kCellEditorId);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(IsWindowVisible(box));
    SetWindowTextW(box, text.c_str());
    TypeChar(box, key);
  }
  uint32_t ImageU32(uint64_t offset) { return state->doc.image.U32(offset); }
  int SelectedRow() { return ListView_GetNextItem(state->upper.list, -1, LVNI_SELECTED); }

  test::Bytes original;
  std::wstring path;
};

TEST_F(EditorSaveTest, EnterWritesTheFieldAndMovesDown) {
  OpenSample();
  EditCell(30, 2, L"100", L'\r');
  EXPECT_EQ(ImageU32(0x3C), 0x100u);
  EXPECT_EQ(ListCell(state->upper.list, 30, 2), L"100");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(state->upper.list, app::kCellEditorId)));
  // The last row stays selected; an earlier row moves one down.
  EXPECT_EQ(SelectedRow(), 30);
  EditCell(1, 2, L"FFFF1", L'\r');
  EXPECT_EQ(state->doc.image.U16(2), 0xFFF1);
  EXPECT_EQ(SelectedRow(), 2);
}

TEST_F(EditorSaveTest, EscapeAndUnchangedTextWriteNothing) {
  OpenSample();
  EditCell(1, 2, L"1234", VK_ESCAPE);
  EXPECT_EQ(state->doc.image.U16(2), 0x0090);
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0090");
  EditCell(1, 2, L"0090", L'\r');
  EXPECT_EQ(state->doc.image.U16(2), 0x0090);
  // The Comment column has no field behind it.
  EditCell(0, 3, L"XY", L'\r');
  EXPECT_EQ(ListCell(state->upper.list, 0, 3), L"MZ");
}

TEST_F(EditorSaveTest, SelectionChangeCommitsTheRowTheBoxWasOpenedOn) {
  OpenSample();
  SetWindowTextW(state->upper.filter, L"e_res2");
  Pump();
  // Position 2 is e_res2[2], Indx 22, at file offset 0x28 + 2 * 2.
  SelectRow(state->upper.list, 2);
  NotifyList(state->upper.list, NM_DBLCLK, 2, 2);
  HWND box = GetDlgItem(state->upper.list, app::kCellEditorId);
  ASSERT_NE(box, nullptr);
  SetWindowTextW(box, L"BEEF");
  SelectRow(state->upper.list, 5);
  EXPECT_EQ(state->doc.image.U16(0x2C), 0xBEEF);
  EXPECT_EQ(ListCell(state->upper.list, 2, 2), L"BEEF");
}

TEST_F(EditorSaveTest, SaveWritesTheEditedBytesOverTheFile) {
  OpenSample();
  EditCell(1, 2, L"0123", L'\r');
  Command(2003);
  std::vector<uint8_t> expected = original;
  expected[2] = 0x23;
  expected[3] = 0x01;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(state->doc.status.message, u"edit.exe");
}

TEST_F(EditorSaveTest, SaveAsWritesANewFileAndKeepsThePath) {
  OpenSample();
  EditCell(1, 2, L"0456", L'\r');
  const std::wstring copy = dir + L"copy.exe";
  std::u16string suggestion = u"<unset>";
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind kind, std::u16string& name) {
    EXPECT_EQ(kind, app::FileDialogKind::Save);
    suggestion = name;
    name = app::U(copy.c_str());
    return true;
  };
  Command(2002);
  EXPECT_EQ(suggestion, u"");  // a full path is never suggested
  std::vector<uint8_t> expected = original;
  expected[2] = 0x56;
  expected[3] = 0x04;
  EXPECT_EQ(ReadFile(copy), expected);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(state->doc.path, app::U(path.c_str()));
  // The open file still differs from the document: opening another asks first.
  std::u16string asked;
  app::Hooks().messageBoxAnswer = [&](std::u16string_view text, std::u16string_view, UINT) {
    asked = std::u16string(text);
    return IDNO;
  };
  // Reopening the copy shows the edit.
  OpenPreset(copy);
  EXPECT_EQ(asked, u"Save changes to edit.exe?");
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0456");
}

TEST_F(EditorSaveTest, SaveAsOntoTheOpenFileWritesTheEditedBytes) {
  OpenSample();
  EditCell(1, 2, L"0ABC", L'\r');
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string& name) {
    name = app::U(path.c_str());
    return true;
  };
  Command(2002);
  std::vector<uint8_t> expected = original;
  expected[2] = 0xBC;
  expected[3] = 0x0A;
  EXPECT_EQ(ReadFile(path), expected);
  // The document goes on showing and saving the same bytes.
  EditCell(2, 2, L"0002", L'\r');
  Command(2003);
  expected[4] = 0x02;
  expected[5] = 0x00;
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(state->doc.status.message, u"edit.exe");
}

TEST_F(EditorSaveTest, FailedSaveLeavesTheOriginalIntact) {
  OpenSample();
  EditCell(1, 2, L"0789", L'\r');
  // Another program holds the file open without sharing: the replace fails.
  HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  Command(2003);
  CloseHandle(lock);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(state->doc.status.message, u"Err: Could not save the file");
  // No temporary file is left beside it.
  EXPECT_EQ(GetFileAttributesW((path + L".torv-tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(EditorSaveTest, FailedSaveAsShowsTheErrorBoxAndKeepsTheTarget) {
  OpenSample();
  const std::wstring target = WriteFile(dir + L"target.exe", test::Bytes(64, 0x42));
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string& name) {
    name = app::U(target.c_str());
    return true;
  };
  std::u16string box;
  app::Hooks().messageBox = [&](std::u16string_view text, std::u16string_view caption) {
    box = std::u16string(text) + u"|" + std::u16string(caption);
  };
  HANDLE lock = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  Command(2002);
  CloseHandle(lock);
  EXPECT_EQ(ReadFile(target), test::Bytes(64, 0x42));
  EXPECT_EQ(box, u"Could not save the file|Error");
  // A folder that does not exist: nothing is written and nothing is shown.
  box.clear();
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string& name) {
    name = app::U((dir + L"no-such-folder\\x.exe").c_str());
    return true;
  };
  Command(2002);
  EXPECT_EQ(box, u"");
}

}  // namespace
}  // namespace torv::wintest

namespace torv::wintest {
namespace {

TEST_F(EditorSaveTest, EnterOnTheListOpensTheEditorOnTheClickedColumn) {
  OpenSample();
  NotifyList(state->upper.list, NM_CLICK, 4, 2);
  SelectRow(state->upper.list, 4);
  SetFocus(state->upper.list);
  NotifyList(state->upper.list, NM_RETURN);
  HWND box = GetDlgItem(state->upper.list, app::kCellEditorId);
  ASSERT_NE(box, nullptr);
  wchar_t text[64] = {};
  GetWindowTextW(box, text, 64);
  EXPECT_EQ(std::wstring(text), ListCell(state->upper.list, 4, 2));
  // The list regaining the focus commits the box.
  SetWindowTextW(box, L"0007");
  SetFocus(main);
  SetFocus(state->upper.list);
  Pump();
  EXPECT_FALSE(IsWindowVisible(box));
  EXPECT_EQ(state->doc.image.U16(8), 0x0007);
}

}  // namespace
}  // namespace torv::wintest
