// The tree control: a mirror of the document's node tree.
#pragma once

#include "app/app.h"

namespace torv::app {

// Destroys the control and builds a new one from the model (after an open or
// Refresh), selecting the model's selected node without running it again.
void RebuildTreeControl(App& app);
// Inserts the nodes a view added to the model since the last sync.
void SyncTreeAdditions(App& app);
// The tree's notifications (selection, info tips); true when handled.
bool OnTreeNotify(App& app, NMHDR* header, LRESULT& result);
// Runs the view of a node and shows its lists, as a selection does.
void ShowNode(App& app, int node);
// "Disassemble": selects the "Disassembly" node and its row of `rva` (added
// when no table names it), shows the instructions and scrolls to the row.
void ShowDisassemblyAt(App& app, uint32_t rva);

}  // namespace torv::app
