// The real main window, created in-process and driven by the messages that a
// user's actions send: command lines, drops, commands, tree and list
// notifications, typed characters.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/dialogs.h"
#include "tests/support/pe_builder.h"

namespace torv::wintest {

// Dispatches every queued message (WM_QUIT of an earlier window included).
void Pump();

// A fresh directory for one test's files, with a backslash at the end.
std::wstring FreshDirectory(const std::wstring& name);
// Writes bytes to a file; returns its path.
std::wstring WriteFile(const std::wstring& path, const test::Bytes& bytes);
std::vector<uint8_t> ReadFile(const std::wstring& path);

// A small PE32 executable with two sections.
test::Bytes SampleExe();

// The settings file the window reads and writes (beside the test program).
std::wstring SettingsPath();
std::u16string SettingsText();
std::u16string Setting(std::u16string_view section, std::u16string_view key);

std::wstring ListCell(HWND list, int item, int column);
int ListCount(HWND list);
HTREEITEM FindTreeItem(HWND tree, const std::wstring& label);
std::wstring TreeItemText(HWND tree, HTREEITEM item);
std::wstring ClipboardText();
std::wstring Title(HWND window);

// A Unix path (from the environment or the build) as wine shows it: drive Z:
// is the root.
std::wstring WinePath(const std::string& unixPath);
// A text as a JSON string literal, for the fake server's routes file.
std::string JsonString(const std::string& text);

// A WM_DROPFILES handle for the given paths, as the shell builds one.
HDROP MakeDrop(const std::vector<std::wstring>& paths);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the main window; `settings` is written to the settings file first
  // (nothing: no settings file).
  void CreateWindowWith(const std::u16string* settings = nullptr);
  void Destroy();

  // The Open command with the preset-path marker, as a drop or the recent
  // menu sends it.
  void OpenPreset(const std::wstring& path);
  void Command(int id);
  bool SelectNode(const std::wstring& label);
  // Selects one row of a list the way a click does.
  void SelectRow(HWND list, int item);
  void SelectRows(HWND list, const std::vector<int>& items);
  // Sends a list notification to the main window as the control would.
  LRESULT NotifyList(HWND list, UINT code, int item = -1, int column = 0);
  void TypeChar(HWND control, wchar_t c);

  HWND main = nullptr;
  app::App* state = nullptr;
  std::wstring dir;
};

}  // namespace torv::wintest
