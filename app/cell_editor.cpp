// The in-place editor. The box remembers the row by its Indx, so a commit
// always writes the cell it was opened on, whatever the selection did since.
#include "app/cell_editor.h"

#include <commctrl.h>

#include "app/edit_commands.h"
#include "app/list_panes.h"

namespace torv::app {

namespace {

// The longest text the box starts with, and the read-back limit passed to WindowText on commit.
constexpr size_t kCellTextLength = 1025;
// Commit compares only this many leading characters of the typed and current text, so a difference
// past them counts as no change.
constexpr size_t kCompareLength = 1024;
constexpr UINT_PTR kEditorSubclassId = 2;

// Moves one row down from the position the editor was opened at, not from the current selection,
// and clamps to the last row. With 10 rows and the editor opened at 9, next is min(10, 9) = 9, so
// only the focus returns to the list.
void MoveSelectionDown(App& app, ListId id) {
  HWND list = app.Pane(id).list;
  if (!list) return;
  const int count = ListView_GetItemCount(list);
  if (count <= 0) return;
  const int64_t from = app.editor.position;
  const int next = static_cast<int>(std::min<int64_t>(from + 1, count - 1));
  // The focus goes back to the list before the early return, so it also returns on the last row.
  SetFocus(list);
  if (next == from) return;
  // Index -1 clears selection and focus on every item before the next row is selected.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(list, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list, next, FALSE);
}

// Subclass procedure of the edit box; `data` is the App pointer given to SetWindowSubclass when
// the box was opened.
LRESULT CALLBACK EditorProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* app = reinterpret_cast<App*>(data);
  switch (message) {
    case WM_GETDLGCODE:
      // DLGC_WANTALLKEYS makes Enter and Escape arrive here as WM_CHAR instead of being taken by
      // dialog keyboard handling.
      return DLGC_WANTALLKEYS | DefSubclassProc(box, message, wParam, lParam);
    case WM_CHAR:
      if (wParam == L'\r') {
        const ListId list = app->editor.list;
        CommitCellEditor(*app);
        MoveSelectionDown(*app, list);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        CancelCellEditor(*app);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message the box receives, so the subclass is removed here.
      RemoveWindowSubclass(box, EditorProc, kEditorSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wParam, lParam);
}

}  // namespace

// A hidden box counts as closed, so after a commit or cancel a second commit or cancel does
// nothing.
bool CellEditorVisible(const App& app) { return app.editor.box && IsWindowVisible(app.editor.box); }

void DropCellEditor(App& app) {
  if (app.editor.box && IsWindow(app.editor.box)) DestroyWindow(app.editor.box);
  // Resetting to the defaults sets rowIndex and position back to -1, and the early returns in
  // OpenCellEditor leave this state in place.
  app.editor = CellEditorState{};
}

void OpenCellEditor(App& app, ListId id, int64_t position, int column) {
  DropCellEditor(app);
  HWND list = app.Pane(id).list;
  const ResultList& model = app.doc.List(id);
  if (!list || position < 0 || static_cast<size_t>(position) >= model.VisibleCount()) return;
  if (column < 0 || static_cast<size_t>(column) >= model.Columns().size()) return;
  RECT cell{};
  // The label rectangle is in the list's client coordinates, which suits a box created as a child
  // of the list.
  if (!ListView_GetSubItemRect(list, static_cast<int>(position), column, LVIR_LABEL, &cell)) return;
  std::u16string text = model.CellText(static_cast<size_t>(position), static_cast<size_t>(column));
  if (text.size() > kCellTextLength) text.resize(kCellTextLength);
  HWND box = CreateWindowExW(0, WC_EDITW, W(text), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_NOHIDESEL,
                             cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, list,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCellEditorId)), app.instance, nullptr);
  if (!box) return;
  app.editor.box = box;
  app.editor.list = id;
  // The row is remembered by its Indx, so CommitCellEditor finds it even after a filter or sort
  // has moved it.
  app.editor.rowIndex = model.IndexAt(static_cast<size_t>(position));
  app.editor.column = column;
  app.editor.position = position;
  SendMessageW(box, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), TRUE);
  SendMessageW(box, EM_SETSEL, 0, -1);
  // The box keeps a pointer to `app`, so the App must outlive it; DropCellEditor destroys the box.
  SetWindowSubclass(box, EditorProc, kEditorSubclassId, reinterpret_cast<DWORD_PTR>(&app));
  SetFocus(box);
}

void CommitCellEditor(App& app) {
  if (!CellEditorVisible(app)) return;
  // Hiding first makes CellEditorVisible false, so a commit reached again while this one runs
  // returns at once.
  ShowWindow(app.editor.box, SW_HIDE);
  const std::u16string typed = WindowText(app.editor.box, kCellTextLength);
  ResultList& model = app.doc.List(app.editor.list);
  const int64_t position = model.PositionOfIndex(app.editor.rowIndex);
  // When the remembered Indx is no longer in the list, the typed text is dropped.
  if (position < 0) return;
  const std::u16string current = model.CellText(static_cast<size_t>(position), static_cast<size_t>(app.editor.column));
  if (std::u16string_view(typed).substr(0, kCompareLength) == std::u16string_view(current).substr(0, kCompareLength))
    return;
  RecordOutcome outcome = RecordOutcome::Unchanged;
  if (WriteCellValue(app.doc, app.editor.list, app.editor.rowIndex, static_cast<size_t>(app.editor.column), typed,
                     &outcome)) {
    // Only the edited row is redrawn, at its current position.
    if (HWND list = app.Pane(app.editor.list).list) ListView_RedrawItems(list, position, position);
    // An open hex editor shows the new bytes.
    if (app.hexEditor && IsWindow(app.hexEditor)) InvalidateRect(app.hexEditor, nullptr, FALSE);
    NoteRecordedWrite(app, outcome);
  }
}

void CancelCellEditor(App& app) {
  if (!CellEditorVisible(app)) return;
  ShowWindow(app.editor.box, SW_HIDE);
  if (HWND list = app.Pane(app.editor.list).list) SetFocus(list);
}

}  // namespace torv::app
