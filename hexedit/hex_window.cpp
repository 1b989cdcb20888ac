/*
 * Hosts a HexModel in a Win32 window and turns window messages into model calls. OpenHexEditor
 * allocates an Editor and hands it to CreateWindowExW. HexEditorProc stores it in the window's
 * user data at WM_NCCREATE and deletes it at WM_NCDESTROY. Keys, characters, scrolls, the wheel
 * and the mouse each go to the model. The model's "scrolled" answer decides between a full repaint
 * and only moving the caret. Written digits are reported to the owner with kHexEditedMessage, and
 * undo and redo go to the owner as WM_COMMAND. The exported functions find the Editor through
 * EditorOf, which checks the window class first.
 */
#include "hexedit/hex_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <memory>
#include <string>

#include "hexedit/hex_commands.h"
#include "hexedit/portable/hex_model.h"

namespace torv::hexedit {

namespace {

// COLORREF is 0x00BBGGRR, so 0x0000F0 has only a red component.
constexpr COLORREF kSelectionColour = 0x73F792;
constexpr COLORREF kGridColour = 0x3275FF;
constexpr COLORREF kTypedColour = 0x0000F0;
// Fixed pixel x positions of the vertical grid lines, not scaled by the measured character width.
constexpr int kGridLines[] = {80, 180, 276, 372, 473};
constexpr int kCaretWidth = 8;
constexpr int kCaretHeight = 15;

// Everything one editor window knows; it lives in the window's user data and
// goes with the window.
struct Editor {
  // The model gets the same history pointer the context menu reads, so both work on one undo list.
  Editor(FileImage* image, EditHistory* history, uint32_t start) : model(image, start), history(history) {
    model.SetHistory(history);
  }
  hex::HexModel model;
  EditHistory* history = nullptr;
  HWND owner = nullptr;
  HWND window = nullptr;
  HWND status = nullptr;
  HINSTANCE instance = nullptr;
  HFONT font = nullptr;
  // Defaults until MeasureFont runs, which keeps both at least 1, so the divisions in Resize,
  // CellX and CellY never divide by zero.
  int charWidth = 8;
  int lineHeight = 16;
};

// The class name is compared before GWLP_USERDATA is read, so a handle of any other window class
// yields null instead of being reinterpreted as an Editor.
Editor* EditorOf(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != kHexEditorClass) return nullptr;
  return reinterpret_cast<Editor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Relies on wchar_t being 16 bits, as on Windows.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

void PlaceCaret(const Editor& e) {
  SetCaretPos(e.model.CaretColumn() * e.charWidth, e.model.CaretRow() * e.lineHeight);
}

void UpdateScrollBar(const Editor& e) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // nPage matches the VisibleRows() - 1 rows that Paint draws, and is clamped to 0 for a window
  // too short for any row.
  info.nMax = static_cast<int>(e.model.RowCount());
  info.nPage = static_cast<UINT>(std::max(e.model.VisibleRows() - 1, 0));
  info.nPos = static_cast<int>(e.model.TopRow());
  SetScrollInfo(e.window, SB_VERT, &info, TRUE);
}

void UpdateStatus(const Editor& e) {
  // Called before almost every message in HexEditorProc, so the status bar follows each model
  // change.
  if (e.status) SendMessageW(e.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(W(e.model.StatusText())));
}

// After the top row changed: erase, invalidate and paint at once.
void RepaintNow(const Editor& e) {
  UpdateScrollBar(e);
  // RDW_UPDATENOW paints synchronously instead of waiting for a queued WM_PAINT.
  RedrawWindow(e.window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
}

void AfterMove(const Editor& e, bool scrolled) {
  // Model calls return true only when the top row moved; otherwise only the caret is placed again.
  if (scrolled) RepaintNow(e);
  PlaceCaret(e);
}

void MeasureFont(Editor& e) {
  // A stock object, so it is never deleted. It must be selected into the DC for GetTextMetricsW to
  // measure it, and the old object is restored before the DC is released.
  e.font = static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
  HDC dc = GetDC(e.window);
  HGDIOBJ old = SelectObject(dc, e.font);
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(dc, &metrics)) {
    e.charWidth = std::max<int>(metrics.tmAveCharWidth, 1);
    e.lineHeight = std::max<int>(metrics.tmHeight, 1);
  }
  SelectObject(dc, old);
  ReleaseDC(e.window, dc);
}

void Resize(Editor& e) {
  RECT client{};
  GetClientRect(e.window, &client);
  // View size in whole cells, e.g. a client area of 800×480 with 8×16 cells gives 100 columns and
  // 30 rows.
  e.model.SetViewSize(client.right / e.charWidth, client.bottom / e.lineHeight);
  PlaceCaret(e);
  UpdateScrollBar(e);
  // Makes the status bar place itself again along the new bottom edge.
  if (e.status) SendMessageW(e.status, WM_SIZE, 0, 0);
}

void SetStatusParts(const Editor& e) {
  RECT client{};
  GetClientRect(e.window, &client);
  // Two edges at the thirds and -1 for the last part, e.g. width 600 gives 200, 400 and the right
  // edge.
  int edges[3] = {client.right / 3, client.right * 2 / 3, -1};
  if (e.status) SendMessageW(e.status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
}

void Paint(Editor& e) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(e.window, &paint);
  const FileImage* image = e.model.Image();
  // Without a loaded image only the class background brush is shown.
  if (image && image->Loaded()) {
    HGDIOBJ oldFont = SelectObject(dc, e.font);
    const uint64_t top = e.model.TopRow();
    const int rows = std::max(e.model.VisibleRows() - 1, 0);
    for (int line = 0; line < rows; ++line) {
      const uint64_t row = top + static_cast<uint64_t>(line);
      const std::u16string text = e.model.Row(row);
      const int y = line * e.lineHeight;
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      // Each row is drawn first on the window colour, then its selected cells are drawn again over
      // it with the selection background.
      TextOutW(dc, 0, y, W(text), static_cast<int>(text.size()));
      if (const auto span = e.model.SelectionCells(row)) {
        const COLORREF oldBack = SetBkColor(dc, kSelectionColour);
        // The start pointer and x position are both shifted by span->first, so the highlighted
        // text lands exactly over the same cells.
        TextOutW(dc, span->first * e.charWidth, y, W(text) + span->first, span->count);
        SetBkColor(dc, oldBack);
      }
    }
    RECT client{};
    GetClientRect(e.window, &client);
    // The pen is created and deleted within each paint, after being deselected.
    HPEN pen = CreatePen(PS_SOLID, 1, kGridColour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    for (int x : kGridLines) {
      MoveToEx(dc, x, 0, nullptr);
      LineTo(dc, x, client.bottom);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldFont);
  }
  EndPaint(e.window, &paint);
}

// Draws a typed digit in red in its cell, with the caret hidden meanwhile.
void DrawTypedDigit(const Editor& e, wchar_t digit, int column, int row) {
  // The digit is drawn straight into a window DC outside WM_PAINT, so it keeps its colour until
  // the next repaint redraws the row. The caret is hidden so the drawing does not collide with it.
  HideCaret(e.window);
  HDC dc = GetDC(e.window);
  HGDIOBJ oldFont = SelectObject(dc, e.font);
  SetTextColor(dc, kTypedColour);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  TextOutW(dc, column * e.charWidth, row * e.lineHeight, &digit, 1);
  SelectObject(dc, oldFont);
  ReleaseDC(e.window, dc);
  ShowCaret(e.window);
}

bool ApplyGoto(Editor& e, const std::u16string& text, bool isRva) {
  // An empty target means the model refused the text. The false return keeps the Goto dialog open.
  const auto target = e.model.GotoTarget(text, isRva);
  if (!target) return false;
  AfterMove(e, e.model.JumpTo(*target));
  // The whole client area is invalidated because the selection and caret may change even without
  // scrolling.
  InvalidateRect(e.window, nullptr, TRUE);
  return true;
}

INT_PTR CALLBACK GotoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // lParam is the Editor pointer from DialogBoxParamW, kept for WM_COMMAND.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // The range includes IDC_GOTO_VA so the whole radio group is reset to "offset".
      CheckRadioButton(dialog, IDC_GOTO_VA, IDC_GOTO_OFFSET, IDC_GOTO_OFFSET);
      // 19 characters plus the terminator fill the 20-element buffer read at IDC_GOTO_OK.
      SendDlgItemMessageW(dialog, IDC_GOTO_TEXT, EM_SETLIMITTEXT, 19, 0);
      SetFocus(GetDlgItem(dialog, IDC_GOTO_TEXT));
      return FALSE;  // the focus was set here
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_GOTO_OK || LOWORD(wParam) == IDOK) {
        wchar_t text[20] = {};
        GetDlgItemTextW(dialog, IDC_GOTO_TEXT, text, 20);
        if (text[0] == 0) return TRUE;  // an empty box keeps the dialog open
        auto* e = reinterpret_cast<Editor*>(GetWindowLongPtrW(dialog, DWLP_USER));
        const bool isRva = IsDlgButtonChecked(dialog, IDC_GOTO_RVA) == BST_CHECKED;
        if (!ApplyGoto(*e, std::u16string(reinterpret_cast<const char16_t*>(text)), isRva)) {
          MessageBeep(MB_OK);  // above 32 bits: refused, the dialog stays
          return TRUE;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

bool OnKey(Editor& e, WPARAM key) {
  // Only navigation keys are mapped; any other key returns false so HexEditorProc passes it to
  // DefWindowProcW.
  hex::Key k;
  switch (key) {
    case VK_HOME: k = hex::Key::Home; break;
    case VK_END: k = hex::Key::End; break;
    case VK_LEFT: k = hex::Key::Left; break;
    case VK_RIGHT: k = hex::Key::Right; break;
    case VK_UP: k = hex::Key::Up; break;
    case VK_DOWN: k = hex::Key::Down; break;
    case VK_NEXT: k = hex::Key::PageDown; break;
    case VK_PRIOR: k = hex::Key::PageUp; break;
    default: return false;
  }
  AfterMove(e, e.model.PressKey(k));
  return true;
}

// WM_CHAR delivers Ctrl plus a letter as that letter's alphabet position: Y is 25 (0x19) and Z is
// 26 (0x1A).
constexpr wchar_t kCtrlY = 0x19;
constexpr wchar_t kCtrlZ = 0x1A;

void SendToOwner(const Editor& e, int command) {
  if (e.owner && IsWindow(e.owner)) SendMessageW(e.owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void OnChar(Editor& e, wchar_t c) {
  // Reached only where the owner's accelerators did not take the keys first.
  if (c == kCtrlZ || c == kCtrlY) {
    // Ctrl+Shift+Z also arrives as 0x1A, so the Shift state turns it into redo.
    const bool redo = c == kCtrlY || (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    SendToOwner(e, redo ? IDM_REDO : IDM_UNDO);
    return;
  }
  const hex::TypedCharacter typed = e.model.TypeCharacter(static_cast<char16_t>(c), GetTickCount64());
  // Opens the modal Goto dialog, which receives this editor as its init parameter.
  if (typed.openGoto) {
    DialogBoxParamW(e.instance, MAKEINTRESOURCEW(IDD_HEX_GOTO), e.window, GotoDialogProc,
                    reinterpret_cast<LPARAM>(&e));
    return;
  }
  if (typed.beep) MessageBeep(0xFFFFFFFF);
  if (typed.wrote) DrawTypedDigit(e, c, typed.column, typed.row);
  PlaceCaret(e);
  // The owner is told only when a digit was actually written, after it has been drawn.
  if (typed.wrote && e.owner && IsWindow(e.owner))
    SendMessageW(e.owner, kHexEditedMessage, static_cast<WPARAM>(RecordOutcome::Recorded), 0);
}

HMENU ContextMenuOf(const Editor& e) {
  HMENU popup = CreatePopupMenu();
  // Without a history both items are greyed and keep the plain labels. The caller owns the
  // returned menu and must destroy it.
  const bool undo = e.history && e.history->CanUndo();
  const bool redo = e.history && e.history->CanRedo();
  const std::u16string undoText = e.history ? e.history->UndoText() : u"Undo";
  const std::u16string redoText = e.history ? e.history->RedoText() : u"Redo";
  AppendMenuW(popup, MF_STRING | (undo ? MF_ENABLED : MF_GRAYED), IDM_UNDO, W(undoText));
  AppendMenuW(popup, MF_STRING | (redo ? MF_ENABLED : MF_GRAYED), IDM_REDO, W(redoText));
  return popup;
}

void OnContextMenu(const Editor& e, LPARAM lParam) {
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The menu then opens one row below the caret, converted from client to screen coordinates.
  if (at.x == -1 && at.y == -1) {  // the keyboard's menu key: at the caret
    at = {e.model.CaretColumn() * e.charWidth, (e.model.CaretRow() + 1) * e.lineHeight};
    ClientToScreen(e.window, &at);
  }
  HMENU popup = ContextMenuOf(e);
  // TPM_RETURNCMD returns the chosen id instead of posting it here, so it can be forwarded to the
  // owner. The value is 0 when the menu is dismissed.
  const int command = TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, e.window, nullptr);
  DestroyMenu(popup);
  if (command) SendToOwner(e, command);
}

hex::ScrollRequest RequestOf(WORD code) {
  switch (code) {
    case SB_LINEUP: return hex::ScrollRequest::LineUp;
    case SB_LINEDOWN: return hex::ScrollRequest::LineDown;
    case SB_PAGEUP: return hex::ScrollRequest::PageUp;
    case SB_PAGEDOWN: return hex::ScrollRequest::PageDown;
    case SB_THUMBTRACK: return hex::ScrollRequest::Track;
    case SB_TOP: return hex::ScrollRequest::Top;
    case SB_BOTTOM: return hex::ScrollRequest::Bottom;
    // SB_THUMBPOSITION, SB_ENDSCROLL and any other code map to EndScroll.
    default: return hex::ScrollRequest::EndScroll;
  }
}

void OnScroll(Editor& e, WPARAM wParam) {
  // The track position matters only for SB_THUMBTRACK and stays 0 for every other request.
  int64_t track = 0;
  if (LOWORD(wParam) == SB_THUMBTRACK) {
    // The 32-bit tracking position: HIWORD would stop at 65535 rows (1 MiB).
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    track = GetScrollInfo(e.window, SB_VERT, &info) ? info.nTrackPos : HIWORD(wParam);
  }
  AfterMove(e, e.model.Scroll(RequestOf(LOWORD(wParam)), track));
}

// Integer division truncates toward zero, so x from -1 to -(charWidth-1) gives column 0. CellY
// instead sends any negative y to row -1, e.g. y = -5 gives -1 while x = -5 gives 0.
int64_t CellX(const Editor& e, LPARAM lParam) { return GET_X_LPARAM(lParam) / e.charWidth; }
int64_t CellY(const Editor& e, LPARAM lParam) {
  const int y = GET_Y_LPARAM(lParam);
  return y < 0 ? -1 : y / e.lineHeight;
}

LRESULT CALLBACK HexEditorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message that carries the create parameters. Messages before it see
  // null user data and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* editor = static_cast<Editor*>(created->lpCreateParams);
    editor->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(editor));
  }
  auto* e = reinterpret_cast<Editor*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!e) return DefWindowProcW(window, message, wParam, lParam);
  // Skipped while being destroyed, when the status bar may already be gone.
  if (message != WM_NCDESTROY && message != WM_DESTROY) UpdateStatus(*e);
  switch (message) {
    case WM_CREATE:
      MeasureFont(*e);
      e->status = CreateWindowExW(0, STATUSCLASSNAMEW, L"Statusbar", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0,
                                  0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHexStatusBarId)),
                                  e->instance, nullptr);
      return 0;
    case WM_SIZE:
      Resize(*e);
      return 0;
    case WM_PAINT:
      Paint(*e);
      return 0;
    case WM_KEYDOWN:
      // Keys OnKey does not map fall through to DefWindowProcW.
      if (OnKey(*e, wParam)) return 0;
      break;
    case WM_CHAR:
      OnChar(*e, static_cast<wchar_t>(wParam));
      return 0;
    case WM_VSCROLL:
      OnScroll(*e, wParam);
      return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(*e, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      AfterMove(*e, e->model.Wheel(GET_WHEEL_DELTA_WPARAM(wParam)));
      return 0;
    case WM_LBUTTONDOWN:
      e->model.MouseDown(CellX(*e, lParam), CellY(*e, lParam));
      PlaceCaret(*e);
      // Capture keeps mouse messages coming, with out-of-window coordinates, while the drag leaves
      // the window.
      SetCapture(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (!e->model.Dragging()) return 0;
      e->model.MouseMove(CellX(*e, lParam), CellY(*e, lParam));
      PlaceCaret(*e);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP:
      if (!e->model.Dragging()) return 0;
      e->model.MouseUp(CellX(*e, lParam), CellY(*e, lParam));
      ReleaseCapture();
      return 0;
    case WM_SETFOCUS:
      // The caret exists only while the window has focus; it is created here and destroyed on
      // WM_KILLFOCUS.
      CreateCaret(window, nullptr, kCaretWidth, kCaretHeight);
      PlaceCaret(*e);
      ShowCaret(window);
      SetStatusParts(*e);
      return 0;
    case WM_KILLFOCUS:
      DestroyCaret();
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_NCDESTROY: {
      // User data is cleared first so EditorOf and later messages find no Editor. The unique_ptr
      // deletes it after DefWindowProcW returns.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      std::unique_ptr<Editor> owned(e);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND OpenHexEditor(HWND owner, HINSTANCE instance, FileImage* image, EditHistory* history, uint32_t startOffset) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HexEditorProc;
  wc.hInstance = instance;
  // The program's icon, as its owner's window class has it.
  wc.hIcon = owner ? reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICON)) : nullptr;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kHexEditorClass;
  // Later calls find the class already registered and keep the first registration.
  RegisterClassExW(&wc);  // already registered: fine
  auto editor = std::make_unique<Editor>(image, history, startOffset);
  editor->instance = instance;
  editor->owner = owner;
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_APPWINDOW | WS_EX_NOPARENTNOTIFY, kHexEditorClass,
                                kHexEditorClass, WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_CLIPCHILDREN, 100, 100, 800,
                                500, owner, nullptr, instance, editor.get());
  // On failure the unique_ptr still owns the Editor and frees it.
  if (!window) return nullptr;
  editor.release();  // the window owns it now
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

// An unknown or foreign window is ignored. Otherwise the scroll bar, caret and status are
// refreshed for the new image and the whole window is repainted.
void RebindHexEditor(HWND window, FileImage* image) {
  Editor* e = EditorOf(window);
  if (!e) return;
  e->model.Bind(image);
  UpdateScrollBar(*e);
  PlaceCaret(*e);
  UpdateStatus(*e);
  InvalidateRect(window, nullptr, TRUE);
}

HMENU HexEditorContextMenu(HWND window) {
  const Editor* e = EditorOf(window);
  return e ? ContextMenuOf(*e) : nullptr;
}

std::wstring HexEditorStatusText(HWND window) {
  const Editor* e = EditorOf(window);
  if (!e) return {};
  const std::u16string text = e->model.StatusText();
  // A unit-by-unit copy of char16_t into wchar_t.
  return std::wstring(text.begin(), text.end());
}

// Takes the same path as the dialog's OK button; returns false for an unknown window or refused
// text.
bool HexEditorGoto(HWND window, const std::wstring& text, bool isRva) {
  Editor* e = EditorOf(window);
  if (!e) return false;
  return ApplyGoto(*e, std::u16string(text.begin(), text.end()), isRva);
}

}  // namespace torv::hexedit
