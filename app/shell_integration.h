// The Explorer verb "Open in TORV (zuffo)" for executables, libraries,
// control-panel items and controls, under HKEY_CLASSES_ROOT.
#pragma once

#include "app/app.h"

namespace torv::app {

// Membership of the token in the built-in Administrators group (replaceable
// through the dialog hooks, so that the refusal can be tested).
bool IsAdministrator();
// True when the verb key of "exefile" exists under the classes root.
bool ShellIntegrationRegistered();
// The menu item's check mark from the registry's real state.
void SetShellIntegrationCheck(App& app);
// Command 2001: adds or removes the verb for the four classes.
void ToggleShellIntegration(App& app);

}  // namespace torv::app
