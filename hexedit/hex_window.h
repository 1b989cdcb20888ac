// The hex editor window: a top-level window owned by the main window that
// shows a Document's FileImage as rows of 16 bytes and writes typed nibbles
// into it. The rules live in hexedit/portable/hex_model.h; this is the glue.
#pragma once

#include <windows.h>

#include <cstdint>

#include "document/file_image.h"

namespace torv::hexedit {

inline constexpr wchar_t kHexEditorClass[] = L"TORV Hex Editor, Press G for goto";
inline constexpr int kHexStatusBarId = 1000;

// Opens an editor over `image` with the caret on `startOffset`. `instance`
// gives the Goto dialog template (IDD_HEX_GOTO); the window takes its icon
// from the owner's window class.
HWND OpenHexEditor(HWND owner, HINSTANCE instance, FileImage* image, uint32_t startOffset);
// The FileImage was replaced or rebuilt (open, Refresh): the editor re-reads
// its size, clamps the caret and repaints.
void RebindHexEditor(HWND editor, FileImage* image);
// The status bar's first part ("X:... - Y:..., Offset=0x...").
std::wstring HexEditorStatusText(HWND editor);
// The Goto dialog's action without the dialog (tests, scripts): the same
// parse and jump as its OK button. False when the text is refused.
bool HexEditorGoto(HWND editor, const std::wstring& text, bool isRva);

}  // namespace torv::hexedit
