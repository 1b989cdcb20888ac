// The in-place editor: one edit box (id 0x6F) laid over a list cell. Enter
// commits and moves down, Escape cancels; a selection change or the list
// regaining the focus commits.
#pragma once

#include "app/app.h"

namespace torv::app {

// Opens the box over a cell (an open box is dropped without writing).
void OpenCellEditor(App& app, ListId list, int64_t position, int column);
// Writes a visible box's text through WriteCellValue and hides it.
void CommitCellEditor(App& app);
// Hides the box without writing.
void CancelCellEditor(App& app);
bool CellEditorVisible(const App& app);
// Forgets the box (its list is being destroyed).
void DropCellEditor(App& app);

}  // namespace torv::app
