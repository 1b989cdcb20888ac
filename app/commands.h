// WM_COMMAND of the main window: open, recent files, refresh, save, exit,
// about and the commands that land later; the taskbar thumbnail buttons.
#pragma once

#include "app/app.h"

namespace torv::app {

// Reads the recent files from the settings file and builds their popup.
void InitRecentFilesMenu(App& app);
// Handles a WM_COMMAND; true when handled.
bool OnCommand(App& app, WPARAM wParam, LPARAM lParam);
// The open procedure from the recorded path on (preset path or recent file).
void OpenPath(App& app, const std::u16string& path);
// Shows a freshly built tree (open or Refresh).
void ShowDocument(App& app);

}  // namespace torv::app
