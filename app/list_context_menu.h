// The report lists' context menu and its commands: copy a cell or rows,
// web look-ups of a cell, "Dump...".
#pragma once

#include <string_view>

#include "app/app.h"

namespace torv::app {

// Builds and tracks the menu for a right click on a list.
void ShowListContextMenu(App& app, ListId list);
// Context-menu commands (32814, 32815, 32817, 32819..32822); true when handled.
bool OnContextCommand(App& app, int command);
// Replaces the clipboard's content with Unicode text.
bool PutOnClipboard(std::u16string_view text);

}  // namespace torv::app
