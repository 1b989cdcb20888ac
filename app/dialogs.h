// The few places where the window asks the user or hands something to the
// system: the open and save dialogs, the error box and the browser. Each can
// be replaced (tests drive the window without modal dialogs).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace torv::app {

enum class FileDialogKind { Open, Save };

struct DialogHooks {
  // Fills `path` (it holds the suggested name on entry) and returns true, or
  // returns false for a cancelled dialog.
  std::function<bool(HWND owner, FileDialogKind kind, std::u16string& path)> fileDialog;
  std::function<void(std::u16string_view text, std::u16string_view caption)> messageBox;
  std::function<void(std::u16string_view url)> openUrl;
  // Shows a pop-up menu (instead of tracking it); the choice, if any, is
  // sent as a command by the hook itself.
  std::function<void(HMENU popup)> trackMenu;
  // Answers a message box that asks (Yes/No) instead of showing it.
  std::function<int(std::u16string_view text, std::u16string_view caption, UINT type)> messageBoxAnswer;
  // Runs a dialog of the program's resources instead of DialogBoxParamW.
  std::function<INT_PTR(HINSTANCE instance, int id, HWND owner, DLGPROC proc, LPARAM param)> modalDialog;
  // Whether the program runs with administrator rights.
  std::function<bool()> isAdministrator;
  // The registry root of the Explorer verb (HKEY_CLASSES_ROOT when null).
  HKEY classesRoot = nullptr;
};

// The hooks in force; an empty member means the system's own behaviour.
DialogHooks& Hooks();

// GetOpenFileNameW / GetSaveFileNameW, looked up in comdlg32.dll at run time.
bool RunFileDialog(HWND owner, FileDialogKind kind, std::u16string& path);
// A message box without an owner window; returns the button chosen.
int ShowMessageBox(std::u16string_view text, std::u16string_view caption, UINT type);
// A modal dialog from the program's resources.
INT_PTR RunModalDialog(HINSTANCE instance, int id, HWND owner, DLGPROC proc, LPARAM param);
// The default browser, with the normal show state.
void OpenUrl(std::u16string_view url);
// A pop-up menu tracked with the right button at a screen point.
void TrackMenu(HMENU popup, POINT at, HWND owner);

}  // namespace torv::app
