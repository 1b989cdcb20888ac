// Undo and redo in the window and the hex editor, the modified mark, and the
// question before unsaved edits would be dropped (each of its answers).
#include "app/main_window.h"
#include "hexedit/hex_window.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

// Command ids for Undo and Redo, sent as WM_COMMAND through Command().
constexpr int kUndo = 2008;
constexpr int kRedo = 2009;

// Separators and items without text come back as "-", so expected lists can include them. When
// `enabled` is given, one bool per item is appended, true unless MF_GRAYED is set. Item text is
// cut at 95 characters.
std::vector<std::wstring> MenuTexts(HMENU menu, std::vector<bool>* enabled = nullptr) {
  std::vector<std::wstring> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[96] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 96, MF_BYPOSITION);
    items.push_back(text[0] ? text : L"-");
    if (enabled) enabled->push_back((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) == 0);
  }
  return items;
}

// Opens a generated PE from its own file and edits cells the way a user would. It scripts the
// answer to the save question; `asked` holds the last question as "text|caption".
class UndoTest : public WindowTest {
 protected:
  void OpenSample() {
    original = SampleExe();
    // `original` keeps the bytes written, so later checks can prove whether a save touched the
    // file.
    path = WriteFile(dir + L"undo.exe", original);
    CreateWindowWith();
    OpenPreset(path);
    ASSERT_NE(state->upper.list, nullptr);
  }
  // Selects the row, double-clicks the cell, and fills the editor child that the list owns under
  // app::kCellEditorId. Enter then commits the edit.
  void EditCell(int item, int column, const std::wstring& text) {
    SelectRow(state->upper.list, item);
    NotifyList(state->upper.list, NM_DBLCLK, item, column);
    HWND box = GetDlgItem(state->upper.list, app::kCellEditorId);
    ASSERT_NE(box, nullptr);
    SetWindowTextW(box, text.c_str());
    TypeChar(box, L'\r');
  }
  // The first three items of the list's context menu, and whether each is enabled.
  std::vector<std::wstring> ContextMenu(std::vector<bool>& enabled) {
    std::vector<std::wstring> shown;
    // The hook receives the popup in place of showing it, so the right-click returns without a
    // modal menu loop.
    app::Hooks().trackMenu = [&](HMENU popup) { shown = MenuTexts(popup, &enabled); };
    NotifyList(state->upper.list, NM_RCLICK, 0, 1);
    // Only Undo, Redo and the separator after them are compared. The rest of the menu is dropped.
    if (shown.size() > 3) shown.resize(3);
    if (enabled.size() > 3) enabled.resize(3);
    return shown;
  }
  // Answers the next "Save changes" question with `button`, noting its text.
  void Answer(int button) {
    // Every question answered this way must also be a Yes/No/Cancel box.
    app::Hooks().messageBoxAnswer = [this, button](std::u16string_view text, std::u16string_view caption, UINT type) {
      asked = std::u16string(text) + u"|" + std::u16string(caption);
      EXPECT_EQ(type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
      return button;
    };
  }
  void Close() {
    SendMessageW(main, WM_CLOSE, 0, 0);
    Pump();
  }
  // rfind at position 0 is a prefix test: "TORV - *" marks unsaved edits.
  std::wstring Modified() const { return Title(main).rfind(L"TORV - *", 0) == 0 ? L"*" : L""; }

  test::Bytes original;
  std::wstring path;
  std::u16string asked;
};

TEST_F(UndoTest, UndoAndRedoOfACellEditShowTheCellAndTheMark) {
  OpenSample();
  EXPECT_EQ(Title(main), L"TORV - " + path);
  std::vector<bool> enabled;
  EXPECT_EQ(ContextMenu(enabled), (std::vector<std::wstring>{L"Undo", L"Redo", L"-"}));
  EXPECT_EQ(std::vector<bool>(enabled.begin(), enabled.begin() + 2), (std::vector<bool>{false, false}));  // Undo, Redo

  EditCell(1, 2, L"0123");  // e_cblp
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0123");
  EXPECT_EQ(Title(main), L"TORV - *" + path);
  EXPECT_EQ(state->doc.history.Modified(), true);
  EXPECT_EQ(StatusParts(state->doc)[0].label, u"Modified: ");
  enabled.clear();
  EXPECT_EQ(ContextMenu(enabled), (std::vector<std::wstring>{L"Undo edit of e_cblp", L"Redo", L"-"}));
  EXPECT_EQ(std::vector<bool>(enabled.begin(), enabled.begin() + 2), (std::vector<bool>{true, false}));  // Undo, Redo

  Command(kUndo);
  // 0090 is the sample's value at offset 2, confirmed through the image on the next line. The edit
  // 0123 is stored little-endian, as bytes 0x23 and 0x01.
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0090");
  EXPECT_EQ(state->doc.image.U16(2), 0x0090);
  EXPECT_EQ(Title(main), L"TORV - " + path);
  EXPECT_EQ(StatusParts(state->doc)[0].label, u"");
  // The row that was selected is selected again.
  EXPECT_EQ(ListView_GetNextItem(state->upper.list, -1, LVNI_SELECTED), 2);
  enabled.clear();
  EXPECT_EQ(ContextMenu(enabled), (std::vector<std::wstring>{L"Undo", L"Redo edit of e_cblp", L"-"}));
  EXPECT_EQ(std::vector<bool>(enabled.begin(), enabled.begin() + 2), (std::vector<bool>{false, true}));  // Undo, Redo

  Command(kRedo);
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0123");
  EXPECT_EQ(Title(main), L"TORV - *" + path);
  // A save clears the mark and keeps the history: undo marks it again.
  Command(2003);
  EXPECT_EQ(Title(main), L"TORV - " + path);
  Command(kUndo);
  EXPECT_EQ(Title(main), L"TORV - *" + path);
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0090");
}

TEST_F(UndoTest, AHeaderThatShapesTheTreeRebuildsItOnUndo) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"Data Directories"));
  // Row 6 of the Data Directories list is the debug entry, which the next assertion confirms.
  const int debug = 6;
  ASSERT_EQ(ListCell(state->upper.list, debug, 1), L"DIRECTORY_ENTRY_DEBUG");
  // While the entry is empty, the tree has no node for it. Redoing the edit must add the node, and
  // undoing it must remove it.
  ASSERT_EQ(FindTreeItem(state->tree, L"DIRECTORY_ENTRY_DEBUG"), nullptr);
  EditCell(debug, 2, L"2000");
  Command(kUndo);
  Command(kRedo);
  EXPECT_NE(FindTreeItem(state->tree, L"DIRECTORY_ENTRY_DEBUG"), nullptr);
  EXPECT_EQ(ListCell(state->upper.list, debug, 2), L"00002000");
  Command(kUndo);
  EXPECT_EQ(FindTreeItem(state->tree, L"DIRECTORY_ENTRY_DEBUG"), nullptr);
  // With the debug node gone after the undo, the selection stays on its parent list node.
  EXPECT_EQ(TreeItemText(state->tree, TreeView_GetSelection(state->tree)), L"Data Directories");
}

TEST_F(UndoTest, HexEditorTypingIsUndoneFromTheMainWindowAndItsKeys) {
  OpenSample();
  // The test requires command 2006 to leave a hex editor in state->hexEditor.
  Command(2006);
  HWND editor = state->hexEditor;
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(hexedit::HexEditorGoto(editor, L"2", false));
  // Four hex digits make two bytes, 0x41 then 0x42, at offsets 2 and 3. Read little-endian, they
  // give 0x4241.
  for (wchar_t c : std::wstring(L"4142")) TypeChar(editor, c);
  EXPECT_EQ(state->doc.image.U16(2), 0x4241);
  EXPECT_EQ(Title(main), L"TORV - *" + path);
  HMENU menu = hexedit::HexEditorContextMenu(editor);
  std::vector<bool> enabled;
  EXPECT_EQ(MenuTexts(menu, &enabled), (std::vector<std::wstring>{L"Undo 2 bytes at 0x2", L"Redo"}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, false}));
  DestroyMenu(menu);

  Command(kUndo);
  EXPECT_EQ(state->doc.image.U16(2), 0x0090);
  EXPECT_EQ(Title(main), L"TORV - " + path);
  menu = hexedit::HexEditorContextMenu(editor);
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::wstring>{L"Undo", L"Redo 2 bytes at 0x2"}));
  DestroyMenu(menu);

  // Ctrl+Y in the editor, through the main window's accelerators.
  BYTE keys[256] = {};
  // Ctrl is faked in the thread's keyboard state so the accelerator sees Ctrl+Y. The previous
  // VK_CONTROL byte is saved so it can be restored.
  GetKeyboardState(keys);
  const BYTE control = keys[VK_CONTROL];
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  MSG key{editor, WM_KEYDOWN, 'Y', 0x00150001, 0, {}};
  EXPECT_TRUE(app::TranslateMainAccelerator(main, key));
  Pump();
  EXPECT_EQ(state->doc.image.U16(2), 0x4241);
  // Ctrl+Z typed as a character where no accelerator took it.
  TypeChar(editor, 0x1A);
  // Restored before the next steps, so later typing is not seen with Ctrl held.
  keys[VK_CONTROL] = control;
  SetKeyboardState(keys);
  EXPECT_EQ(state->doc.image.U16(2), 0x0090);
  // A cell edit and hex typing are one history.
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  EditCell(1, 2, L"0777");
  // Two undos remove the typed '5', then the cell edit, newest first. Offset 2 and the list row
  // both return to 0090.
  TypeChar(editor, L'5');
  Command(kUndo);
  Command(kUndo);
  EXPECT_EQ(state->doc.image.U16(2), 0x0090);
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0090");
}

TEST_F(UndoTest, ClosingAsksAndEachAnswerDoesWhatItSays) {
  OpenSample();
  EditCell(1, 2, L"0123");
  test::Bytes edited = original;
  edited[2] = 0x23;
  edited[3] = 0x01;

  // Cancel must keep the window and the edit and leave the file unchanged.
  Answer(IDCANCEL);
  Close();
  EXPECT_EQ(asked, u"Save changes to undo.exe?|TORV");
  ASSERT_TRUE(IsWindow(main));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(state->doc.image.U16(2), 0x0123);

  // A save that fails keeps the window and the edits.
  HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  Answer(IDYES);
  Close();
  CloseHandle(lock);
  ASSERT_TRUE(IsWindow(main));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(state->doc.status.message, u"Err: Could not save the file");
  EXPECT_EQ(Title(main), L"TORV - *" + path);

  // No discards the edits. The window closes and the file keeps its original bytes.
  Answer(IDNO);
  Close();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(ReadFile(path), original);
}

TEST_F(UndoTest, YesSavesBeforeTheWindowCloses) {
  OpenSample();
  EditCell(1, 2, L"0123");
  test::Bytes edited = original;
  edited[2] = 0x23;
  edited[3] = 0x01;
  Answer(IDYES);
  Command(105);  // Exit asks as closing does
  EXPECT_FALSE(IsWindow(main));
  // The saved file differs from the original only at offsets 2 and 3, which now hold 0123 in
  // little-endian order.
  EXPECT_EQ(ReadFile(path), edited);
}

TEST_F(UndoTest, OpeningAnotherFileAsksFirst) {
  OpenSample();
  const std::wstring other = WriteFile(dir + L"other.bin", test::Bytes(0x40, 0xAB));
  // Nothing to save: no question.
  app::Hooks().messageBoxAnswer = [](std::u16string_view, std::u16string_view, UINT) {
    ADD_FAILURE() << "asked without unsaved edits";
    return IDCANCEL;
  };
  OpenPreset(path);
  EditCell(1, 2, L"0123");
  Answer(IDCANCEL);
  OpenPreset(other);  // as a drop sends it
  EXPECT_EQ(asked, u"Save changes to undo.exe?|TORV");
  EXPECT_EQ(state->doc.path, app::U(path.c_str()));
  // Cancel keeps the current document and its edit in place.
  EXPECT_EQ(state->doc.image.U16(2), 0x0123);
  // Refresh drops nothing: it rebuilds from the edited bytes without asking.
  asked.clear();
  Command(2004);
  EXPECT_EQ(asked, u"");
  // No drops the edits: the other file opens with an empty history, and undo.exe on disk is
  // untouched.
  Answer(IDNO);
  OpenPreset(other);
  EXPECT_EQ(state->doc.path, app::U(other.c_str()));
  EXPECT_EQ(Title(main), L"TORV - " + other);
  EXPECT_FALSE(state->doc.history.CanUndo());
  EXPECT_EQ(ReadFile(path), original);
}

}  // namespace
}  // namespace torv::wintest
