// The main window's state: the child controls, the document they show, the
// splitter positions, the recent-files list and the in-place editor. One App
// exists per main window; the window procedure owns it (GWLP_USERDATA) and
// frees it when the window is gone.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/plugin_host.h"
#include "app/portable/recent_files.h"
#include "dispatch/navigation.h"
#include "document/document.h"

namespace torv::app {

// Child control identifiers.
inline constexpr int kListId = 110;
inline constexpr int kTreeId = 112;
inline constexpr int kLowerFilterId = 114;
inline constexpr int kUpperFilterId = 115;
inline constexpr int kCellEditorId = 0x6F;
inline constexpr int kToolbarId = 120;
inline constexpr int kStatusBarId = 121;
inline constexpr int kRebarId = 122;

// lParam of the Open command when the path to open is already set.
inline constexpr LPARAM kPresetPathMarker = 0xBEEF;

// Geometry of the panes, in pixels.
inline constexpr int kSplitterGap = 4;
inline constexpr int kFilterBoxHeight = 21;

// One report list control over a ResultList model, with its filter box.
struct ListPane {
  HWND list = nullptr;
  HWND filter = nullptr;
  std::vector<Column> appliedColumns;  // the columns the control shows now
  int arrowColumn = -1;                // column whose header shows a sort arrow
};

// The in-place editor (one edit box over one cell).
struct CellEditorState {
  HWND box = nullptr;
  ListId list = ListId::Upper;
  int32_t rowIndex = -1;  // Indx of the edited row
  int column = 0;
  int64_t position = -1;  // list position when it was opened
};

struct App {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  HWND toolbar = nullptr;
  HWND rebar = nullptr;
  HWND status = nullptr;
  HWND tree = nullptr;
  HIMAGELIST images = nullptr;         // the 35-icon strip: tree and status bar
  HIMAGELIST toolbarImages = nullptr;  // the toolbar's own copy
  HIMAGELIST rowHeight = nullptr;      // 1 x 20 images: 20-pixel list rows
  HACCEL accelerators = nullptr;       // table 109, loaded with the first message
  HFONT boldFont = nullptr;            // message font, weight 650
  HFONT messageFont = nullptr;
  HBRUSH upperFilterBrush = nullptr;
  HBRUSH lowerFilterBrush = nullptr;

  Document doc;
  std::u16string presetPath;  // the path the drop, command line or recent menu set
  std::u16string settingsPath;

  int treeWidth = 0;
  int splitPosition = 0;  // y of the gap between the lists; 0 until a lower list existed
  bool dragVertical = false;
  bool dragHorizontal = false;

  shell::RecentFiles recent;
  HMENU recentMenu = nullptr;
  bool recentMenuInserted = false;

  std::vector<HTREEITEM> treeItems;  // control item of each model node
  std::vector<bool> treeExpanded;    // model expansions already applied to the control
  bool syncingTree = false;          // selection changes made by the sync itself

  ListPane upper;
  ListPane lower;
  bool suppressSelection = false;    // list selection changes made by the window itself
  ListId contextList = ListId::Upper;
  CellEditorState editor;
  HWND hexEditor = nullptr;  // the hex editor over doc.image, while it is open
  bool thumbButtonsAdded = false;
  PluginHost plugins;

  ListPane& Pane(ListId id) { return id == ListId::Upper ? upper : lower; }
};

// The App of a main window (null for another window).
App* AppOf(HWND main);

// Text helpers: wchar_t is 16 bits on Windows.
inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::u16string U(const wchar_t* s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u""; }
inline std::u16string U(const wchar_t* s, size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }
std::u16string WindowText(HWND window, size_t maxLength);

}  // namespace torv::app
