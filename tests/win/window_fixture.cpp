/*
 * Shared helpers for the window tests: a fresh temporary directory per test, file reading and
 * writing, a generated sample PE, access to the settings file beside the test program, and readers
 * for list, tree, clipboard and title text. WindowTest::SetUp clears app::Hooks() and deletes the
 * settings file, so every test starts with no hooks and default settings. Each fixture method that
 * sends a message to the window ends with Pump, so queued follow-up messages are handled before
 * the test reads the result. TearDown destroys any window still open and clears the hooks again.
 */
#include "tests/win/window_fixture.h"

#include <shellapi.h>
#include <shlobj.h>

#include <fstream>

#include "app/main_window.h"
#include "app/portable/settings.h"

namespace torv::wintest {

void Pump() { app::PumpPendingMessages(); }

// Each test gets <temp>\torv-window-tests\<Suite.Test>\. Files in it are deleted, while
// subdirectories, including "." and "..", which carry the directory attribute, are skipped.
std::wstring FreshDirectory(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + L"torv-window-tests\\";
  CreateDirectoryW(path.c_str(), nullptr);
  path += name + L"\\";
  // Empty it: earlier runs may have left files (some read-only).
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((path + L"*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring file = path + found.cFileName;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      // The read-only attribute is cleared first because DeleteFileW fails on read-only files.
      SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(file.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Creates the test directory on the first run. On later runs it already exists and this call
  // simply fails.
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

// CREATE_ALWAYS replaces any older file. A failed open is only reported through EXPECT_NE, and the
// path is returned either way so calls can be nested.
std::wstring WriteFile(const std::wstring& path, const test::Bytes& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot write the fixture";
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

// A missing file yields an empty vector. Otherwise the result is trimmed to the bytes actually
// read.
std::vector<uint8_t> ReadFile(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// A PE32 with two sections of 0x200 bytes each: .text filled with 0xCC and .data filled with 0x11.
test::Bytes SampleExe() {
  test::SectionSpec text;
  text.name = ".text";
  text.data = test::Bytes(0x200, 0xCC);
  test::SectionSpec data;
  data.name = ".data";
  data.characteristics = 0xC0000040;
  data.data = test::Bytes(0x200, 0x11);
  return test::PeBuilder::Pe32().AddSection(text).AddSection(data).Build();
}

std::wstring SettingsPath() {
  wchar_t program[MAX_PATH * 2] = {};
  // n is passed along so the path length comes from GetModuleFileNameW rather than from a
  // terminator search.
  const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
  const std::u16string path = shell::SettingsPathFor(app::U(program, n));
  return std::wstring(path.begin(), path.end());
}

std::u16string SettingsText() {
  const std::vector<uint8_t> bytes = ReadFile(SettingsPath());
  std::u16string text;
  // The file is UTF-8; the keys and numbers checked here are ASCII.
  for (uint8_t b : bytes) text += static_cast<char16_t>(b);
  return text;
}

std::u16string Setting(std::u16string_view section, std::u16string_view key) {
  const std::wstring path = SettingsPath();
  return shell::ReadSetting(std::u16string(path.begin(), path.end()), section, key);
}

std::wstring ListCell(HWND list, int item, int column) {
  // Cell text longer than 1099 characters is cut.
  wchar_t buffer[1100] = {};
  ListView_GetItemText(list, item, column, buffer, 1100);
  return buffer;
}

int ListCount(HWND list) { return ListView_GetItemCount(list); }

std::wstring TreeItemText(HWND tree, HTREEITEM item) {
  wchar_t text[300] = {};
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = 300;
  TreeView_GetItem(tree, &data);
  return text;
}

namespace {
// Searches depth-first: each item, then its subtree, then its next sibling. The first exact match
// wins, so for duplicate labels the earliest one in that order is returned.
HTREEITEM FindUnder(HWND tree, HTREEITEM item, const std::wstring& label) {
  for (; item; item = TreeView_GetNextSibling(tree, item)) {
    if (TreeItemText(tree, item) == label) return item;
    if (HTREEITEM child = FindUnder(tree, TreeView_GetChild(tree, item), label)) return child;
  }
  return nullptr;
}
}  // namespace

HTREEITEM FindTreeItem(HWND tree, const std::wstring& label) {
  return tree ? FindUnder(tree, TreeView_GetRoot(tree), label) : nullptr;
}

std::wstring ClipboardText() {
  std::wstring text;
  bool open = false;
  // Tries up to 50 times, 10 ms apart (about half a second), because another process may be
  // holding the clipboard.
  for (int attempt = 0; attempt < 50 && !(open = OpenClipboard(nullptr)); ++attempt) Sleep(10);
  if (!open) return L"<clipboard not available>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

std::wstring Title(HWND window) {
  wchar_t text[600] = {};
  GetWindowTextW(window, text, 600);
  return text;
}

// Maps a Unix path onto the Z: drive, so "/tmp/a" becomes "Z:\tmp\a". Each byte is widened alone,
// so only ASCII paths survive as written.
std::wstring WinePath(const std::string& unixPath) {
  std::wstring path = L"Z:";
  for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

// Only the quote and the backslash are escaped. Control characters pass through unchanged.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A DROPFILES header followed by wide paths, each ending in a null, plus one final null.
// GMEM_ZEROINIT supplies the nulls. For {"a","bc"}, chars = 1 + 2 + 3 = 6, giving a\0bc\0\0.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  size_t chars = 1;
  for (const auto& p : paths) chars += p.size() + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& p : paths) {
    std::copy(p.begin(), p.end(), names);
    names += p.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

void WindowTest::SetUp() {
  // Cleared first so that hooks capturing an earlier test's fixture cannot run in this one.
  app::Hooks() = {};
  // A settings file left read-only would otherwise make DeleteFileW fail.
  SetFileAttributesW(SettingsPath().c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(SettingsPath().c_str());
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  dir = FreshDirectory(std::wstring(name.begin(), name.end()));
}

void WindowTest::TearDown() {
  Destroy();
  app::Hooks() = {};
}

void WindowTest::CreateWindowWith(const std::u16string* settings) {
  if (settings) {
    // Each code unit is narrowed to a char, so only ASCII settings text is written as given.
    std::string utf8(settings->begin(), settings->end());
    WriteFile(SettingsPath(), test::Bytes(utf8.begin(), utf8.end()));
  }
  main = app::CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
  ASSERT_NE(main, nullptr);
  state = app::AppOf(main);
  ASSERT_NE(state, nullptr);
  Pump();
}

void WindowTest::Destroy() {
  // IsWindow skips a window the test has already closed, for example after answering No.
  if (main && IsWindow(main)) DestroyWindow(main);
  main = nullptr;
  state = nullptr;
  Pump();
}

void WindowTest::OpenPreset(const std::wstring& path) {
  // The path travels in state->presetPath. Command 2000 with app::kPresetPathMarker as lParam
  // tells the window to open that path.
  state->presetPath = app::U(path.c_str());
  SendMessageW(main, WM_COMMAND, MAKEWPARAM(2000, 0), app::kPresetPathMarker);
  Pump();
}

void WindowTest::Command(int id) {
  SendMessageW(main, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  Pump();
}

// Returns false when no tree item has this label. Otherwise the selection change has been handled
// by the time it returns.
bool WindowTest::SelectNode(const std::wstring& label) {
  HTREEITEM item = FindTreeItem(state->tree, label);
  if (!item) return false;
  TreeView_SelectItem(state->tree, item);
  Pump();
  return true;
}

void WindowTest::SelectRow(HWND list, int item) { SelectRows(list, {item}); }

void WindowTest::SelectRows(HWND list, const std::vector<int>& items) {
  // Index -1 clears selection and focus on every row first, so only the given rows end up
  // selected. The first of them gets the focus.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (int item : items) ListView_SetItemState(list, item, LVIS_SELECTED, LVIS_SELECTED);
  if (!items.empty()) ListView_SetItemState(list, items.front(), LVIS_FOCUSED, LVIS_FOCUSED);
  Pump();
}

// Builds the NMITEMACTIVATE the list would send and delivers WM_NOTIFY straight to the main
// window, with the list's control id as wParam. The window's reply is returned.
LRESULT WindowTest::NotifyList(HWND list, UINT code, int item, int column) {
  NMITEMACTIVATE note{};
  note.hdr.hwndFrom = list;
  note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
  note.hdr.code = code;
  note.iItem = item;
  note.iSubItem = column;
  const LRESULT result = SendMessageW(main, WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
  Pump();
  return result;
}

void WindowTest::TypeChar(HWND control, wchar_t c) {
  // lParam 1 is a repeat count of one.
  SendMessageW(control, WM_CHAR, c, 1);
  Pump();
}

}  // namespace torv::wintest
