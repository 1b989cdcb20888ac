// The two report lists: owner-data list views over the document's upper and
// lower ResultLists, with their filter boxes, banded and marked drawing,
// column sorting and selection tracking.
#pragma once

#include "app/app.h"

namespace torv::app {

// Destroys and recreates the upper list for a new view (node selection).
void RecreateUpperList(App& app);
// Creates, refreshes or removes the lower list to match the document.
void SyncLowerList(App& app);
// Re-reads a list's columns and row count from its model.
void SyncListContents(App& app, ListId list, bool resetSelection);
// Removes both list controls (no file shown).
void DestroyLists(App& app);

// Notifications of either list; true when handled.
bool OnListNotify(App& app, NMHDR* header, LRESULT& result);
// The text of a filter box changed.
void OnFilterChanged(App& app, ListId list);
// WM_CTLCOLOREDIT for the filter boxes; null for other controls.
HBRUSH FilterBoxColour(App& app, HWND control, HDC dc);
// The list a control belongs to, if it is one of the two lists.
bool ListOf(const App& app, HWND control, ListId& list);

// Selected positions of a list control, in list order.
std::vector<size_t> SelectedPositions(HWND list);
// Focused position of a list control, or -1.
int64_t FocusedPosition(HWND list);

}  // namespace torv::app
