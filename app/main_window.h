// The main window: class, creation, placement, layout, splitters, the drop
// hint, dropped files and destruction; and the entry's message loop.
#pragma once

#include <windows.h>

#include <string_view>

#include "app/app.h"

namespace torv::app {

// Registers the window class (named by string resource 109) once.
bool RegisterMainWindowClass(HINSTANCE instance);
// Creates, places and shows the main window; null on failure.
HWND CreateMainWindow(HINSTANCE instance, int showCommand);
// The start-up command line: the path rule of the core, its long form, then
// the Open command with the preset-path marker. Nothing for an empty text.
void OpenFromCommandLine(HWND main, std::u16string_view commandLine);
// Gets, translates (accelerator table 109 first) and dispatches messages
// until WM_QUIT; returns its code.
int RunMessageLoop(HWND main);
// Dispatches the messages already queued without waiting for more; a quit
// message is dropped. For programs that drive the window themselves (tests,
// the screenshot tool).
void PumpPendingMessages();
// Translates a message through accelerator table 109 (loaded once per
// window); true when it became a command.
bool TranslateMainAccelerator(HWND main, MSG& message);

// Lays out the tree, lists, filter boxes and bars for the client size.
void LayoutPanes(App& app);

// Reads "[Yara]" Rules= and Timeout= into the document's scan settings. Called
// before each tree build and node selection, so that a changed setting takes
// effect at the next one (the rules are compiled again only when they changed).
void ReadYaraSettingsInto(App& app);
// Top of the tree and lists: below the rebar.
int PaneTop(const App& app);
// Height of the status bar.
int StatusHeight(const App& app);

}  // namespace torv::app
