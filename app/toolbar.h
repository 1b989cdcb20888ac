// The toolbar in its rebar at the top of the main window.
#pragma once

#include "app/app.h"

namespace torv::app {

// Creates the flat toolbar (nine buttons) and the rebar band that holds it.
void CreateToolbar(App& app);
// Tool tip of a toolbar button: the string resource named by its command.
bool ToolbarTipText(App& app, NMHDR* header);

}  // namespace torv::app
