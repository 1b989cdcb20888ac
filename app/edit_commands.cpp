/*
 * Connects the document's edit history to the window. UndoCommand first gives Ctrl+Z to a focused
 * filter box or visible cell editor; otherwise it commits the cell editor, applies UndoEdit or
 * RedoEdit and passes the step to ShowAppliedStep. A step that shapes the tree goes through
 * ShowDocument, and any other step rebuilds only the lists and rebinds the hex editor. Both paths
 * then bring the upper list back near its old scroll place and selected row. ShowModifiedMark
 * updates the title and status bar after each history change. MayDropEdits is the check callers
 * run before the document is replaced or the window closed.
 */
#include "app/edit_commands.h"

#include <commctrl.h>

#include <algorithm>

#include "app/cell_editor.h"
#include "app/commands.h"
#include "app/dialogs.h"
#include "app/list_panes.h"
#include "app/main_window.h"
#include "app/resources/resource.h"
#include "app/save.h"
#include "app/status_bar.h"
#include "dispatch/navigation.h"
#include "hexedit/hex_window.h"

namespace torv::app {

namespace {

// An edit box of the window that has the focus: Ctrl+Z belongs to it.
HWND FocusedEditBox(const App& app) {
  HWND focus = GetFocus();
  if (!focus) return nullptr;
  if (focus == app.upper.filter || focus == app.lower.filter) return focus;
  // A hidden editor box, one already committed or cancelled, does not take the undo.
  if (app.editor.box && focus == app.editor.box && IsWindowVisible(focus)) return focus;
  return nullptr;
}

// The upper list shows the row that was selected, near where it was.
void RestoreUpperRow(App& app, int topIndex) {
  HWND list = app.upper.list;
  if (!list) return;
  const int count = ListView_GetItemCount(list);
  if (count <= 0) return;
  // Scrolling to the last row of the old page brings the rebuilt list back near its old top. With
  // top 40, 25 rows per page and 100 rows, row min(99, 64) = 64 is made visible.
  const int lastShown = std::min(count - 1, topIndex + std::max(ListView_GetCountPerPage(list), 1) - 1);
  if (lastShown >= 0) ListView_EnsureVisible(list, lastShown, FALSE);
  const int64_t position = app.doc.upper.PositionOfIndex(app.doc.selection.upperIndex);
  if (app.doc.selection.upperIndex < 0 || position < 0 || position >= count) return;
  // The flag marks this selection change as made by the window itself.
  app.suppressSelection = true;
  const int at = static_cast<int>(position);
  ListView_SetItemState(list, at, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_EnsureVisible(list, at, FALSE);
  app.suppressSelection = false;
}

void ShowAppliedStep(App& app, const AppliedStep& step) {
  // The top row is read before the lists are rebuilt.
  const int topIndex = app.upper.list ? ListView_GetTopIndex(app.upper.list) : 0;
  if (step.shapesTree) {
    ShowDocument(app);  // the tree, both lists, the status bar and the hex editor
  } else {
    DropCellEditor(app);
    if (app.hexEditor && IsWindow(app.hexEditor)) hexedit::RebindHexEditor(app.hexEditor, &app.doc.image);
    RecreateUpperList(app);
    SyncLowerList(app);
    LayoutPanes(app);
  }
  RestoreUpperRow(app, topIndex);
  ShowModifiedMark(app);
}

}  // namespace

void UndoCommand(App& app, bool redo) {
  if (HWND box = FocusedEditBox(app)) {
    // Redo in an edit box does nothing; EM_UNDO only takes typing back.
    if (!redo) SendMessageW(box, EM_UNDO, 0, 0);
    return;
  }
  // A typed but uncommitted cell value is written before the history step is taken.
  CommitCellEditor(app);
  const auto step = redo ? RedoEdit(app.doc) : UndoEdit(app.doc);
  if (step) ShowAppliedStep(app, *step);
}

void ShowModifiedMark(App& app) {
  // The title changes only for a loaded document with a path; the status bar is refreshed in every
  // case.
  if (app.doc.image.Loaded() && !app.doc.path.empty())
    SetWindowTextW(app.main, W(WindowTitle(app.doc.path, app.doc.history.Modified())));
  RefreshStatusBar(app);
}

void NoteRecordedWrite(App& app, RecordOutcome outcome) {
  if (outcome == RecordOutcome::HistoryEmptied) app.doc.status.message = kHistoryClearedMessage;
  ShowModifiedMark(app);
}

bool MayDropEdits(App& app) {
  // Committing first means text still in the cell editor counts as an unsaved edit.
  CommitCellEditor(app);
  if (!app.doc.image.Loaded() || !app.doc.history.Modified()) return true;
  const std::u16string question = u"Save changes to " + FileNameOf(app.doc.path) + u"?";
  switch (ShowMessageBox(question, u"TORV", MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDYES:
      if (SaveCommand(app)) return true;
      app.doc.status.message = u"Err: Could not save the file";  // also where Save itself says nothing
      RefreshStatusBar(app);
      return false;
    case IDNO:
      return true;
    // Cancel, or a box closed without an answer, stops the caller.
    default:
      return false;
  }
}

void InsertUndoItems(const EditHistory& history, HMENU popup) {
  const UINT flags = MF_BYPOSITION | MF_STRING;
  // Each item goes in at position 0, so the menu ends up Undo, Redo, separator, then the loaded
  // items.
  InsertMenuW(popup, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuW(popup, 0, flags | (history.CanRedo() ? MF_ENABLED : MF_GRAYED), IDM_REDO, W(history.RedoText()));
  InsertMenuW(popup, 0, flags | (history.CanUndo() ? MF_ENABLED : MF_GRAYED), IDM_UNDO, W(history.UndoText()));
}

}  // namespace torv::app
