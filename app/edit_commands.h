// Undo and redo in the window, the modified mark in the title and status bar,
// and the question before unsaved edits would be dropped.
#pragma once

#include "app/app.h"

namespace torv::app {

// Undo (2008) or Redo (2009): in a focused edit box (the cell editor, a
// filter box) Undo takes back its typing; elsewhere the document's last edit
// is taken back or done again and every view shows the bytes as they now are.
void UndoCommand(App& app, bool redo);
// Title ("TORV - *path" while modified) and status bar after the history changed.
void ShowModifiedMark(App& app);
// After a recorded write: the mark, and a status message when the step was
// too large to keep.
void NoteRecordedWrite(App& app, RecordOutcome outcome);
// "Save changes to NAME?" (Yes / No / Cancel) when the document has unsaved
// edits. True when the caller may go on: nothing to save, No, or Yes and the
// save succeeded.
bool MayDropEdits(App& app);
// Puts "Undo ..." and "Redo ..." and a separator at the top of a context
// menu, greyed when there is nothing to take back or do again.
void InsertUndoItems(const EditHistory& history, HMENU popup);

}  // namespace torv::app
