// The command handler: filter boxes first, then recent-file items, then the
// fixed commands of the menus, toolbar, accelerators and thumbnail buttons.
#include "app/commands.h"

#include <objbase.h>
#include <shobjidl.h>

#include "app/cell_editor.h"
#include "app/dialogs.h"
#include "app/edit_commands.h"
#include "app/list_context_menu.h"
#include "app/list_panes.h"
#include "app/main_window.h"
#include "app/resources/resource.h"
#include "app/shell_integration.h"
#include "app/update.h"
#include "hexedit/hex_window.h"
#include "app/save.h"
#include "app/status_bar.h"
#include "app/tree_pane.h"

namespace torv::app {

namespace {

// The File menu is the first popup of the main menu bar.
HMENU FileMenu(App& app) { return GetSubMenu(GetMenu(app.main), 0); }

void InsertRecentPopup(App& app) {
  if (app.recentMenuInserted) return;
  InsertMenuW(FileMenu(app), shell::kRecentFilesPopupPosition, MF_BYPOSITION | MF_POPUP,
              reinterpret_cast<UINT_PTR>(app.recentMenu), reinterpret_cast<const wchar_t*>(shell::kRecentFilesPopupText));
  app.recentMenuInserted = true;
}

// Each item goes in at position 0, so the newest is on top. InitRecentFilesMenu adds Entries() in
// order, so the menu shows them reversed.
void InsertRecentItem(App& app, const shell::RecentFile& file) {
  InsertMenuW(app.recentMenu, 0, MF_BYPOSITION | MF_STRING, file.command, W(file.path));
}

// Records an open in the list, its popup and the settings file.
void RecordRecentFile(App& app, const std::u16string& path) {
  const shell::RecentFilesChange change = app.recent.Record(path);
  // The entry removed as a duplicate, and the one pushed out as the oldest, lose their menu items
  // by command id before the new item is added.
  if (change.removedDuplicate) DeleteMenu(app.recentMenu, *change.removedDuplicate, MF_BYCOMMAND);
  if (change.removedOldest) DeleteMenu(app.recentMenu, *change.removedOldest, MF_BYCOMMAND);
  shell::SaveRecentFiles(app.settingsPath, app.recent);
  InsertRecentItem(app, change.added);
  // The popup enters the File menu once, when the list gets its first entry.
  if (change.becameNonEmpty || app.recent.Size() == 1) InsertRecentPopup(app);
  DrawMenuBar(app.main);
}

void OpenCommand(App& app, LPARAM marker) {
  // MayDropEdits commits the cell editor and may ask to save. Cancel stops here, but the marks
  // below are cleared even if the file dialog is then cancelled.
  if (!MayDropEdits(app)) return;
  app.doc.marks.ClearAll();
  // With kPresetPathMarker as lParam the path already in presetPath is opened; any other value
  // asks through the Open dialog, which starts with an empty name.
  if (marker != kPresetPathMarker) {
    std::u16string chosen;
    if (!RunFileDialog(app.main, FileDialogKind::Open, chosen)) return;
    app.presetPath = chosen;
  }
  OpenPath(app, app.presetPath);
}

void RefreshCommand(App& app) {
  if (!app.doc.image.Loaded()) return;
  DropCellEditor(app);
  ReadYaraSettingsInto(app);
  Refresh(app.doc);
  ShowDocument(app);
}

// One hex editor per main window, over the document's FileImage: a second
// run of the command brings it forward.
void HexEditorCommand(App& app) {
  if (app.hexEditor && IsWindow(app.hexEditor)) {
    ShowWindow(app.hexEditor, SW_SHOWNORMAL);
    SetForegroundWindow(app.hexEditor);
    return;
  }
  // A new editor starts at offset 0 and gets both the bytes and the edit history.
  app.hexEditor = hexedit::OpenHexEditor(app.main, app.instance, &app.doc.image, &app.doc.history, 0);
}

// The taskbar thumbnail gets "Open..." and "Hex Editor..." buttons where the
// system has a taskbar list; a second call adds nothing.
void AddThumbnailButtons(App& app) {
  if (app.thumbButtonsAdded) return;
  // Any success code, including S_FALSE when COM was already initialized, is balanced by
  // CoUninitialize at the end.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ITaskbarList3* taskbar = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                 reinterpret_cast<void**>(&taskbar))) &&
      taskbar && SUCCEEDED(taskbar->HrInit())) {
    // Room for the 35 icons of the strip; white pixels become transparent through the mask.
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 35, 0);
    if (HBITMAP strip = static_cast<HBITMAP>(
            LoadImageW(app.instance, MAKEINTRESOURCEW(IDB_ICON_STRIP), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
      ImageList_AddMasked(images, strip, 0xFFFFFF);
      DeleteObject(strip);
    }
    taskbar->ThumbBarSetImageList(app.main, images);
    THUMBBUTTON buttons[2] = {};
    const struct {
      UINT image;
      UINT command;
      const wchar_t* tip;
    } kButtons[2] = {{ICON_OPEN, IDM_OPEN, L"Open..."}, {ICON_HEX_EDITOR, IDM_HEX_EDITOR, L"Hex Editor..."}};
    for (int i = 0; i < 2; ++i) {
      buttons[i].dwMask = THB_BITMAP | THB_TOOLTIP | THB_FLAGS;
      buttons[i].iId = kButtons[i].command;
      buttons[i].iBitmap = kButtons[i].image;
      // The buttons were zero-initialized, so copying at most 259 characters leaves the last
      // character of szTip as the terminator.
      wcsncpy(buttons[i].szTip, kButtons[i].tip, 259);
      buttons[i].dwFlags = THBF_ENABLED | THBF_DISMISSONCLICK;
    }
    // The flag is set only when the buttons were added, so a later About tries again.
    if (SUCCEEDED(taskbar->ThumbBarAddButtons(app.main, 2, buttons))) app.thumbButtonsAdded = true;
  }
  if (taskbar) taskbar->Release();
  if (SUCCEEDED(com)) CoUninitialize();
}

void AboutCommand(App& app) {
  // The thumbnail buttons are added on the About command and never removed.
  AddThumbnailButtons(app);
  ShowAboutDialog(app);
}

}  // namespace

void InitRecentFilesMenu(App& app) {
  app.recentMenu = CreatePopupMenu();
  app.recent = shell::LoadRecentFiles(app.settingsPath);
  for (const shell::RecentFile& file : app.recent.Entries()) InsertRecentItem(app, file);
  if (!app.recent.Empty()) InsertRecentPopup(app);
}

void ShowDocument(App& app) {
  // The editor is dropped first because the lists it lies over are about to be rebuilt.
  DropCellEditor(app);
  // The bytes were replaced or rebuilt: an open hex editor re-reads them.
  if (app.hexEditor && IsWindow(app.hexEditor)) hexedit::RebindHexEditor(app.hexEditor, &app.doc.image);
  RebuildTreeControl(app);
  // A document with no tree nodes shows no lists at all.
  if (app.doc.tree.Count() == 0) {
    DestroyLists(app);
  } else {
    RecreateUpperList(app);
    SyncLowerList(app);
  }
  LayoutPanes(app);
  RefreshStatusBar(app);
  InvalidateRect(app.main, nullptr, TRUE);
}

void OpenPath(App& app, const std::u16string& path) {
  // The recent list gets the path without quotes, while OpenDocument receives `path` as given; an
  // empty result stops the open.
  const std::u16string recorded = StripQuotes(path);
  if (recorded.empty()) return;
  // Recording happens before the open, so a path that fails to open still enters the recent list
  // and the settings file.
  RecordRecentFile(app, recorded);
  ReadYaraSettingsInto(app);
  if (OpenDocument(app.doc, path) == OpenStatus::Opened) {
    SetWindowTextW(app.main, W(WindowTitle(app.doc.path, app.doc.history.Modified())));
    ShowDocument(app);
  }
  // The status bar is refreshed whether or not the open succeeded.
  RefreshStatusBar(app);
}

bool OnCommand(App& app, WPARAM wParam, LPARAM lParam) {
  // Plugins see every command first, with the whole wParam.
  if (InvokePlugin(app, static_cast<uint32_t>(wParam))) return true;
  const HWND control = reinterpret_cast<HWND>(lParam);
  if (HIWORD(wParam) == EN_CHANGE && control) {
    if (control == app.upper.filter) {
      OnFilterChanged(app, ListId::Upper);
      return true;
    }
    if (control == app.lower.filter) {
      OnFilterChanged(app, ListId::Lower);
      return true;
    }
  }
  // Recent-file items are matched on the whole wParam. A Cancel in MayDropEdits still counts as
  // handled.
  if (const shell::RecentFile* file = app.recent.FindCommand(static_cast<uint32_t>(wParam))) {
    if (!MayDropEdits(app)) return true;
    app.presetPath = file->path;
    OpenPath(app, app.presetPath);
    return true;
  }
  const int command = LOWORD(wParam);
  switch (command) {
    case IDM_ABOUT:
      AboutCommand(app);
      return true;
    case IDM_EXIT:
      if (MayDropEdits(app)) DestroyWindow(app.main);
      return true;
    case IDM_UNDO:
      UndoCommand(app, false);
      return true;
    case IDM_REDO:
      UndoCommand(app, true);
      return true;
    case IDM_OPEN:
      OpenCommand(app, lParam);
      return true;
    case IDM_SAVE_AS:
      // The typed cell text is written before saving, so it is part of the saved file.
      CommitCellEditor(app);
      SaveAsCommand(app);
      return true;
    case IDM_SAVE:
      CommitCellEditor(app);
      SaveCommand(app);
      return true;
    case IDM_REFRESH:
      RefreshCommand(app);
      return true;
    case IDM_HEX_EDITOR:
      HexEditorCommand(app);
      return true;
    case IDM_SHELL_INTEGRATION:
      ToggleShellIntegration(app);
      return true;
    case IDM_CHECK_UPDATE:
      CheckUpdateCommand(app);
      return true;
    default:
      // Any other command goes to the list context menu's handler, whose result decides whether it
      // counts as handled.
      return OnContextCommand(app, command);
  }
}

}  // namespace torv::app
