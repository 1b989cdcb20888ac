// The hex editor window: a top-level window owned by the main window that
// shows a Document's FileImage as rows of 16 bytes and writes typed nibbles
// into it. The rules live in hexedit/portable/hex_model.h; this is the glue.
#pragma once

#include <windows.h>

#include <cstdint>

#include "document/edit_history.h"
#include "document/file_image.h"

namespace torv::hexedit {

inline constexpr wchar_t kHexEditorClass[] = L"TORV Hex Editor, Press G for goto";
inline constexpr int kHexStatusBarId = 1000;
// Sent to the owner after a typed digit changed the document (wParam: the
// RecordOutcome of its step), so that the owner shows the modified mark.
inline constexpr UINT kHexEditedMessage = WM_APP + 0x52;

// Opens an editor over `image` with the caret on `startOffset`; typed digits
// are steps of `history` (the document's). `instance` gives the Goto dialog
// template (IDD_HEX_GOTO); the window takes its icon from the owner's window
// class. Undo and redo (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z, the context menu) are
// sent to the owner as IDM_UNDO and IDM_REDO.
HWND OpenHexEditor(HWND owner, HINSTANCE instance, FileImage* image, EditHistory* history, uint32_t startOffset);
// The context menu: "Undo ..." and "Redo ...", greyed when there is nothing
// to take back or do again. The caller destroys it.
HMENU HexEditorContextMenu(HWND editor);
// The FileImage was replaced or rebuilt (open, Refresh): the editor re-reads
// its size, clamps the caret and repaints.
void RebindHexEditor(HWND editor, FileImage* image);
// The status bar's first part ("X:... - Y:..., Offset=0x...").
std::wstring HexEditorStatusText(HWND editor);
// The Goto dialog's action without the dialog (tests, scripts): the same
// parse and jump as its OK button. False when the text is refused.
bool HexEditorGoto(HWND editor, const std::wstring& text, bool isRva);

}  // namespace torv::hexedit
