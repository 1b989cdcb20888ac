// Open, the recent-files menu, failed opens, Refresh.
#include "app/main_window.h"
#include "app/portable/recent_files.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

using CommandsTest = WindowTest;

// Reads the item texts of the popup at position 1 of the File menu. GetSubMenu returns null when
// that entry has no popup, and the result is then empty.
std::vector<std::wstring> RecentMenuItems(HWND main) {
  std::vector<std::wstring> items;
  HMENU file = GetSubMenu(GetMenu(main), 0);
  HMENU recent = GetSubMenu(file, 1);
  if (!recent) return items;
  for (int i = 0; i < GetMenuItemCount(recent); ++i) {
    // GetMenuStringW cuts a longer item to fit this 600-character buffer.
    wchar_t text[600] = {};
    GetMenuStringW(recent, static_cast<UINT>(i), text, 600, MF_BYPOSITION);
    items.push_back(text);
  }
  return items;
}

// With nine opens and eight places, file0 drops out and the menu lists file8 down to file1.
TEST_F(CommandsTest, NineOpensKeepTheEightNewestNewestOnTop) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < 9; ++i) paths.push_back(WriteFile(dir + L"file" + std::to_wstring(i) + L".exe", SampleExe()));
  CreateWindowWith();
  for (const auto& path : paths) OpenPreset(path);
  const std::vector<std::wstring> items = RecentMenuItems(main);
  ASSERT_EQ(items.size(), 8u);
  // items[0] is paths[8] and items[7] is paths[1]: newest on top.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(items[i], paths[8 - i]);
  wchar_t popup[64] = {};
  GetMenuStringW(GetSubMenu(GetMenu(main), 0), 1, popup, 64, MF_BYPOSITION);
  EXPECT_STREQ(popup, L"Recent Files");
  // The settings file keeps the same eight oldest first, so key 0 holds file1 and key 7 holds
  // file8.
  for (int key = 0; key < 8; ++key) {
    const std::u16string value = Setting(u"[RecentFiles]", shell::RecentFileKey(static_cast<size_t>(key)));
    // The stored value is widened one code unit at a time to compare it with the wide path.
    EXPECT_EQ(std::wstring(value.begin(), value.end()), paths[static_cast<size_t>(key) + 1]) << key;
  }
}

TEST_F(CommandsTest, ReopeningMovesToTopAndLetterCaseCounts) {
  const std::wstring a = WriteFile(dir + L"a.exe", SampleExe());
  const std::wstring b = WriteFile(dir + L"b.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(a);
  OpenPreset(b);
  // Reopening a moves its entry to the top instead of adding a second one.
  OpenPreset(a);
  EXPECT_EQ(RecentMenuItems(main), (std::vector<std::wstring>{a, b}));
  std::wstring upper = a;
  // size - 5 is the "a" of "a.exe". The path that differs only in letter case is kept as an entry
  // of its own.
  upper.replace(upper.size() - 5, 1, L"A");
  OpenPreset(upper);
  EXPECT_EQ(RecentMenuItems(main), (std::vector<std::wstring>{upper, a, b}));
}

TEST_F(CommandsTest, RecentFilesAreReadAtStartAndOpenFromTheMenu) {
  const std::wstring a = WriteFile(dir + L"old.exe", SampleExe());
  const std::wstring b = WriteFile(dir + L"new.exe", SampleExe());
  // Keys 0 and 1 store oldest first, and the menu shows them reversed, newest on top.
  const std::u16string settings =
      u"[RecentFiles]\r\n0=" + app::U(a.c_str()) + u"\r\n1=" + app::U(b.c_str()) + u"\r\n";
  CreateWindowWith(&settings);
  EXPECT_EQ(RecentMenuItems(main), (std::vector<std::wstring>{b, a}));
  // Entries() is oldest first, so index 0 is old.exe. Its command opens it and moves it to the
  // top.
  const shell::RecentFile& oldest = state->recent.Entries()[0];
  Command(oldest.command);
  EXPECT_EQ(Title(main), L"TORV - " + a);
  EXPECT_EQ(RecentMenuItems(main), (std::vector<std::wstring>{a, b}));
}

// A failed open leaves the document, tree control and title as they were and reports in the status
// line. The path still goes to the top of the recent list.
TEST_F(CommandsTest, FailedOpenKeepsTheFileButRecordsThePath) {
  const std::wstring good = WriteFile(dir + L"good.exe", SampleExe());
  const std::wstring missing = dir + L"missing.exe";
  CreateWindowWith();
  OpenPreset(good);
  HWND tree = state->tree;
  OpenPreset(missing);
  EXPECT_EQ(Title(main), L"TORV - " + good);
  EXPECT_EQ(state->tree, tree);
  EXPECT_EQ(state->doc.status.message, u"Err: Could not open the file");
  EXPECT_EQ(state->doc.path, app::U(good.c_str()));
  EXPECT_EQ(RecentMenuItems(main).front(), missing);
  // An empty file is not loaded either; its name is shown.
  const std::wstring empty = WriteFile(dir + L"empty.exe", {});
  OpenPreset(empty);
  EXPECT_EQ(Title(main), L"TORV - " + good);
  // The status line then holds only the file name, not an "Err:" message.
  EXPECT_EQ(state->doc.status.message, u"empty.exe");
}

TEST_F(CommandsTest, QuotedPathLosesItsQuotes) {
  const std::wstring path = WriteFile(dir + L"quoted file.exe", SampleExe());
  CreateWindowWith();
  // The quotes are stripped both before opening and before recording, so the recent entry holds
  // the bare path.
  OpenPreset(L"\"" + path + L"\"");
  EXPECT_EQ(Title(main), L"TORV - " + path);
  EXPECT_EQ(RecentMenuItems(main).front(), path);
}

TEST_F(CommandsTest, OpenDialogPathAndCancel) {
  const std::wstring path = WriteFile(dir + L"dialog.exe", SampleExe());
  CreateWindowWith();
  int calls = 0;
  // The hook stands in for the real dialog: it counts calls, checks the kind and hands back the
  // chosen path.
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind kind, std::u16string& chosen) {
    ++calls;
    EXPECT_EQ(kind, app::FileDialogKind::Open);
    chosen = app::U(path.c_str());
    return true;
  };
  // The hook's kind check shows that command 2000 raises the Open dialog.
  Command(2000);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Title(main), L"TORV - " + path);
  // A hook that returns false acts as Cancel, so the document, title and recent list stay
  // unchanged.
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string&) { return false; };
  Command(2000);
  EXPECT_EQ(Title(main), L"TORV - " + path);
  // One entry: the dialog open added it, and the cancel added nothing.
  EXPECT_EQ(state->recent.Size(), 1u);
}

TEST_F(CommandsTest, RefreshRebuildsTheTreeFromMemory) {
  const std::wstring path = WriteFile(dir + L"refresh.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"File Header"));
  // Another program tries to replace the file: the system refuses while the
  // document maps it, and Refresh rebuilds from the document's bytes either way.
  HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "a mapped file was replaced";
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // Command 2004 rebuilds the tree from the document's bytes and moves the selection back from
  // File Header to DOS Header.
  Command(2004);
  EXPECT_EQ(TreeItemText(state->tree, TreeView_GetSelection(state->tree)), L"DOS Header");
  EXPECT_NE(FindTreeItem(state->tree, L"Section Headers"), nullptr);
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"5A4D");
}

}  // namespace
}  // namespace torv::wintest

namespace torv::wintest {
namespace {

// Sets or clears the high bit of one key in the thread's keyboard state, which marks the key as
// down for accelerator translation. Callers clear it again so that no later step sees a held key.
void SetKey(int key, bool down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[key] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

TEST_F(CommandsTest, AcceleratorsBecomeCommands) {
  const std::wstring path = WriteFile(dir + L"keys.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"File Header"));
  // The synthetic F5 key-down goes straight to the translator. Pump then runs any queued messages
  // before the selection is checked.
  MSG f5{main, WM_KEYDOWN, VK_F5, 0x003F0001, 0, {}};
  EXPECT_TRUE(app::TranslateMainAccelerator(main, f5));
  Pump();
  EXPECT_EQ(TreeItemText(state->tree, TreeView_GetSelection(state->tree)), L"DOS Header");

  int dialogs = 0;
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind kind, std::u16string&) {
    // Any other dialog kind adds 100, so a wrong dialog shows up in the count.
    dialogs += kind == app::FileDialogKind::Open ? 1 : 100;
    return false;
  };
  SetKey(VK_CONTROL, true);
  MSG ctrlO{main, WM_KEYDOWN, 'O', 0x00180001, 0, {}};
  const bool translated = app::TranslateMainAccelerator(main, ctrlO);
  // Control is released before any expectation runs, so a failed check cannot leave it held down.
  SetKey(VK_CONTROL, false);
  Pump();
  EXPECT_TRUE(translated);
  EXPECT_EQ(dialogs, 1);

  int boxes = 0;
  app::Hooks().modalDialog = [&](HINSTANCE, int id, HWND, DLGPROC, LPARAM) -> INT_PTR {
    boxes += id == 103 ? 1 : 100;  // the About dialog
    return IDOK;
  };
  SetKey(VK_MENU, true);
  // Alt+/ and Alt+? arrive as WM_SYSCHAR, and each must open the About dialog once, so boxes ends
  // at 2.
  MSG altSlash{main, WM_SYSCHAR, L'/', 0x20000001, 0, {}};
  MSG altQuestion{main, WM_SYSCHAR, L'?', 0x20000001, 0, {}};
  const bool slash = app::TranslateMainAccelerator(main, altSlash);
  const bool question = app::TranslateMainAccelerator(main, altQuestion);
  SetKey(VK_MENU, false);
  Pump();
  EXPECT_TRUE(slash);
  EXPECT_TRUE(question);
  EXPECT_EQ(boxes, 2);
}

}  // namespace
}  // namespace torv::wintest
