// The report lists as owner-data list views: the control holds no rows, it
// asks for each visible cell (LVN_GETDISPINFO) and the ResultList model
// answers from its visible order. Filtering and sorting rebuild that order in
// the model and only tell the control the new row count.
#include "app/list_panes.h"

#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "app/cell_editor.h"
#include "app/list_context_menu.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/portable/settings.h"
#include "app/tree_pane.h"
#include "document/text.h"

namespace torv::app {

namespace {

// Filter text limit in characters: the edit box refuses more (EM_LIMITTEXT) and OnFilterChanged
// reads the box back with the same length, so nothing typed is cut off on the way to the model.
constexpr size_t kMaxFilterLength = 1023;
constexpr COLORREF kUpperOddBack = 0xFEF9F4;
constexpr COLORREF kUpperOddText = 0x1E1E1E;
constexpr COLORREF kUpperEvenText = 0x050505;
constexpr COLORREF kLowerOddBack = 0xF8F7F7;
constexpr COLORREF kLowerEvenText = 0x141414;
// The subclass id given to SetWindowSubclass; RemoveWindowSubclass must be called with the same id
// to find the subclass.
constexpr UINT_PTR kFilterSubclassId = 1;

// Every list is owner-data (LVS_OWNERDATA), so the control stores only a row count and asks for
// each cell through LVN_GETDISPINFO. Giving it the 1 x 20 rowHeight image list as its small image
// list sets the row height.
HWND CreateListControl(App& app) {
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_HSCROLL | WS_VSCROLL | WS_TABSTOP | LVS_REPORT |
                                  LVS_SHOWSELALWAYS | LVS_OWNERDATA | LVS_SHAREIMAGELISTS,
                              0, 0, 0, 0, app.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)),
                              app.instance, nullptr);
  ListView_SetExtendedListViewStyle(list, LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT |
                                              LVS_EX_HEADERDRAGDROP | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
  SetWindowTheme(list, L"Explorer", nullptr);
  ListView_SetImageList(list, app.rowHeight, LVSIL_SMALL);
  return list;
}

// The handle is forgotten first, so notifications sent while the control
// goes are not taken for the list's own.
void DestroyListControl(ListPane& pane) {
  HWND old = pane.list;
  pane.list = nullptr;
  pane.appliedColumns.clear();
  pane.arrowColumn = -1;
  if (old) DestroyWindow(old);
}

// `data` is the App pointer given to SetWindowSubclass in CreateFilterBox. The box is told apart
// as upper or lower by comparing its handle with app->upper.filter.
LRESULT CALLBACK FilterBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* app = reinterpret_cast<App*>(data);
  switch (message) {
    case WM_CHAR:
      // Tab and Enter return here, so the edit control never receives them.
      if (wParam == L'\t' || wParam == L'\r') return 0;
      // Escape empties the model's filter and the box, but only when a filter is set; with an
      // empty filter it is swallowed and nothing changes.
      if (wParam == VK_ESCAPE) {
        const ListId list = box == app->upper.filter ? ListId::Upper : ListId::Lower;
        if (!app->doc.List(list).Filter().empty()) {
          app->doc.List(list).SetFilter(u"");
          SetWindowTextW(box, L"");
        }
        return 0;
      }
      break;
    case WM_KEYUP:
      // Every key release is eaten before the edit control sees it.
      return 0;
    case WM_NCDESTROY:
      // The subclass is removed on the box's last message, so no call reaches FilterBoxProc for a
      // destroyed window.
      RemoveWindowSubclass(box, FilterBoxProc, kFilterSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wParam, lParam);
}

// Each pane creates its box once and keeps it across list rebuilds. The callers test `filter` for
// null before calling, so a pane never gets a second box.
HWND CreateFilterBox(App& app, int id) {
  HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_NOHIDESEL, 0, 0, 0,
                             kFilterBoxHeight, app.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             app.instance, nullptr);
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(app.boldFont), TRUE);
  SendMessageW(box, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Type to filter..."));
  SendMessageW(box, EM_LIMITTEXT, kMaxFilterLength, 0);
  SetWindowTheme(box, L"Explorer", nullptr);
  SetWindowSubclass(box, FilterBoxProc, kFilterSubclassId, reinterpret_cast<DWORD_PTR>(&app));
  return box;
}

// When the titles match the applied set in count and order, only the widths that differ are sent.
// This keeps the header, and the sort arrow on it, in place. Otherwise every column is rebuilt and
// the arrow is forgotten.
void ApplyColumns(ListPane& pane, const std::vector<Column>& columns) {
  const bool sameTitles = pane.appliedColumns.size() == columns.size() &&
                          std::equal(columns.begin(), columns.end(), pane.appliedColumns.begin(),
                                     [](const Column& a, const Column& b) { return a.title == b.title; });
  if (sameTitles) {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i].width != pane.appliedColumns[i].width)
        ListView_SetColumnWidth(pane.list, static_cast<int>(i), columns[i].width);
  } else {
    HWND header = ListView_GetHeader(pane.list);
    // Columns are deleted from the last one down, so no remaining index shifts. With 3 columns, n
    // runs 3, 2, 1 and deletes indexes 2, 1 and 0.
    for (int n = Header_GetItemCount(header); n > 0; --n) ListView_DeleteColumn(pane.list, n - 1);
    for (size_t i = 0; i < columns.size(); ++i) {
      std::u16string title = columns[i].title;
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
      column.fmt = LVCFMT_LEFT;
      column.cx = columns[i].width;
      column.pszText = const_cast<wchar_t*>(W(title));
      column.iSubItem = static_cast<int>(i);
      ListView_InsertColumn(pane.list, static_cast<int>(i), &column);
    }
    pane.arrowColumn = -1;
  }
  pane.appliedColumns = columns;
}

// Clears both sort flags and sets `format`; a `format` of 0 only removes the arrow. A column index
// the header does not have is ignored.
void SetSortArrow(HWND list, int column, int format) {
  HWND header = ListView_GetHeader(list);
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  if (!Header_GetItem(header, column, &item)) return;
  item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | format;
  Header_SetItem(header, column, &item);
}

// Moves the header arrow to the model's sorted column. The arrow is cleared on the column it was
// last drawn on, tracked in arrowColumn. A negative sorted column leaves no arrow.
void ShowSortArrow(App& app, ListId id) {
  ListPane& pane = app.Pane(id);
  const int column = app.doc.List(id).SortedColumn();
  if (pane.arrowColumn >= 0 && pane.arrowColumn != column) SetSortArrow(pane.list, pane.arrowColumn, 0);
  if (column >= 0) SetSortArrow(pane.list, column, app.doc.sortAscending ? HDF_SORTUP : HDF_SORTDOWN);
  pane.arrowColumn = column;
}

// Drops every row's selection and focus and sets the row count. Removing all
// items resets an owner-data list's selection ranges in one step, where
// clearing the state of item -1 may walk (and notify) every row.
void ResetRows(App& app, HWND list, size_t count) {
  // suppressSelection makes OnListNotify skip the LVN_ITEMCHANGED notifications this reset sends,
  // so clearing rows does not count as a user selection.
  app.suppressSelection = true;
  ListView_DeleteAllItems(list);
  ListView_SetItemCountEx(list, static_cast<int>(count), LVSICF_NOINVALIDATEALL);
  app.suppressSelection = false;
}

void FillDisplayInfo(const ResultList& model, NMLVDISPINFOW& info) {
  LVITEMW& item = info.item;
  // Rows past the model's visible count are left unfilled, which can happen while the control's
  // count and the model's count differ.
  if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= model.VisibleCount()) return;
  if (item.mask & LVIF_TEXT && item.pszText && item.cchTextMax > 0) {
    const std::u16string text = model.CellText(static_cast<size_t>(item.iItem), static_cast<size_t>(item.iSubItem));
    // The copy is cut to the buffer size less one for the terminator. With cchTextMax 260 and 300
    // characters of text, 259 are copied.
    const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::copy_n(text.begin(), n, item.pszText);
    item.pszText[n] = L'\0';
  }
  // Only the first column shows image 0 of the list's image list; subitems get -1, which means no
  // image.
  if (item.mask & LVIF_IMAGE) item.iImage = item.iSubItem == 0 ? 0 : -1;
}

// Asks for item-level paint, then subitem-level paint only when marks can apply. The rows are
// banded by odd and even position. Marks are cell text colours looked up by view, model index and
// column.
LRESULT CustomDraw(App& app, ListId id, NMLVCUSTOMDRAW& draw) {
  const DWORD stage = draw.nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (!(stage & CDDS_ITEMPREPAINT)) return CDRF_DODEFAULT;
  const size_t position = draw.nmcd.dwItemSpec;
  const bool odd = position % 2 == 1;
  // Lower list: odd rows take a back colour, even rows a text colour. Nothing per cell is drawn
  // unless this view's lower chain has marks.
  if (id == ListId::Lower) {
    if (odd)
      draw.clrTextBk = kLowerOddBack;
    else
      draw.clrText = kLowerEvenText;
    // Views that mark lower rows (the code nodes) keep a chain of their own.
    const int32_t chain = LowerChain(app.doc.nodeId);
    if (!app.doc.marks.HasMarks(chain)) return CDRF_DODEFAULT;
    if (!(stage & CDDS_SUBITEM)) return CDRF_NOTIFYSUBITEMDRAW;
    if (odd) draw.clrText = GetSysColor(COLOR_WINDOWTEXT);  // not the mark of the cell before
    const ResultList& lower = app.doc.lower;
    if (position < lower.VisibleCount())
      if (const auto mark = app.doc.marks.Find(chain, lower.IndexAt(position), draw.iSubItem)) draw.clrText = *mark;
    return CDRF_DODEFAULT;
  }
  // Upper list: both back and text colours alternate, and subitem paint is always requested so
  // each cell's mark can be applied.
  draw.clrTextBk = odd ? kUpperOddBack : GetSysColor(COLOR_WINDOW);
  draw.clrText = odd ? kUpperOddText : kUpperEvenText;
  if (!(stage & CDDS_SUBITEM)) return CDRF_NOTIFYSUBITEMDRAW;
  const ResultList& model = app.doc.upper;
  // A position is mapped to the model's row index through IndexAt, because marks follow the row
  // and not where sorting or filtering puts it.
  if (position < model.VisibleCount()) {
    if (const auto mark = app.doc.marks.Find(app.doc.nodeId, model.IndexAt(position), draw.iSubItem))
      draw.clrText = *mark;
  }
  return CDRF_DODEFAULT;
}

// The column under the cursor, when the cursor is over the row at `position`.
void TrackClickedColumn(App& app, HWND list, int position) {
  // While the cell editor is open, the column it edits stays the clicked column.
  if (CellEditorVisible(app)) return;
  LVHITTESTINFO hit{};
  GetCursorPos(&hit.pt);
  ScreenToClient(list, &hit.pt);
  // The cursor's column counts only when it is over the row that is being selected. Selection by
  // keyboard, with the cursor elsewhere, keeps the previous column.
  if (ListView_SubItemHitTest(list, &hit) >= 0 && hit.iItem == position && hit.iSubItem >= 0)
    app.doc.selection.clickedColumn = hit.iSubItem;
}

void OnItemChanged(App& app, ListId id, const NMLISTVIEW& change) {
  // Reacts only to a row going from unselected to selected. Deselection and a repeated selection
  // are ignored.
  if (change.iItem < 0 || !(change.uChanged & LVIF_STATE)) return;
  if (!(change.uNewState & LVIS_SELECTED) || (change.uOldState & LVIS_SELECTED)) return;
  ListPane& pane = app.Pane(id);
  TrackClickedColumn(app, pane.list, change.iItem);
  // The open edit is committed before the selection moves, while it still belongs to the row it
  // was opened on.
  CommitCellEditor(app);
  if (id == ListId::Upper) {
    // A new upper row can change the lower view and the tree. The tree additions are synced first,
    // then the lower list is created, refreshed or removed, and the panes are laid out again
    // because the lower list may have appeared or gone.
    SelectUpperRow(app.doc, change.iItem);
    SyncTreeAdditions(app);
    SyncLowerList(app);
    LayoutPanes(app);
  } else {
    SelectLowerRow(app.doc, change.iItem);
  }
}

void OnColumnClick(App& app, ListId id, int column) {
  if (column < 0) return;
  CommitCellEditor(app);
  ListPane& pane = app.Pane(id);
  ResultList& model = app.doc.List(id);
  // The selected row stays selected wherever the sort moves it.
  const int64_t focused = FocusedPosition(pane.list);
  // The focused row is saved by its model index before sorting; -1 when nothing valid is focused.
  const int32_t focusedIndex =
      focused >= 0 && static_cast<size_t>(focused) < model.VisibleCount() ? model.IndexAt(static_cast<size_t>(focused)) : -1;
  // When ClickColumn returns false, only the status bar is refreshed, and rows, arrow and
  // selection are left as they were.
  if (!ClickColumn(app.doc, id, static_cast<size_t>(column))) {
    RefreshStatusBar(app);
    return;
  }
  ShowSortArrow(app, id);
  ResetRows(app, pane.list, model.VisibleCount());
  if (focused >= 0) {
    // Example: index 17 is at position 3 before sorting and at 40 after it, so position 40 is
    // selected and focused and recorded in the selection.
    const int64_t moved = model.PositionOfIndex(focusedIndex);
    if (moved >= 0) {
      // Silent: the row is the same, so its detail stays.
      app.suppressSelection = true;
      ListView_SetItemState(pane.list, static_cast<int>(moved), LVIS_SELECTED | LVIS_FOCUSED,
                            LVIS_SELECTED | LVIS_FOCUSED);
      app.suppressSelection = false;
      app.doc.selection.selectedPosition = moved;
      if (id == ListId::Upper) app.doc.selection.upperPosition = moved;
    }
  }
  InvalidateRect(pane.list, nullptr, FALSE);
}

// Type-ahead in an owner-data list: the next row, from the start row on and
// wrapping, whose first column (the Indx) begins with the typed text. The
// indexes are matched as numbers, without building any row's text.
LRESULT FindItem(const ResultList& model, const NMLVFINDITEMW& find) {
  if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz) return -1;
  // A negative start, meaning no row, searches from the first row.
  const size_t start = find.iStart >= 0 ? static_cast<size_t>(find.iStart) : 0;
  return static_cast<LRESULT>(model.FindIndexPrefix(U(find.lvfi.psz), start, (find.lvfi.flags & LVFI_WRAP) != 0));
}

}  // namespace

// Only the two list controls map to a ListId. Null and any other window return false and leave
// `list` unchanged.
bool ListOf(const App& app, HWND control, ListId& list) {
  if (!control) return false;
  if (control == app.upper.list) {
    list = ListId::Upper;
    return true;
  }
  if (control == app.lower.list) {
    list = ListId::Lower;
    return true;
  }
  return false;
}

// ListView_GetNextItem with LVNI_SELECTED walks selected rows upward from -1 and returns -1 after
// the last one, so the positions come out ascending.
std::vector<size_t> SelectedPositions(HWND list) {
  std::vector<size_t> positions;
  for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(list, i, LVNI_SELECTED))
    positions.push_back(static_cast<size_t>(i));
  return positions;
}

int64_t FocusedPosition(HWND list) { return list ? ListView_GetNextItem(list, -1, LVNI_FOCUSED) : -1; }

// Redraw is off while the columns, the count and the arrow change, then the whole list is
// repainted once. Without a selection reset, the new count is set with LVSICF_NOSCROLL so the
// scroll position stays.
void SyncListContents(App& app, ListId id, bool resetSelection) {
  ListPane& pane = app.Pane(id);
  if (!pane.list) return;
  const ResultList& model = app.doc.List(id);
  SendMessageW(pane.list, WM_SETREDRAW, FALSE, 0);
  ApplyColumns(pane, model.Columns());
  if (resetSelection)
    ResetRows(app, pane.list, model.VisibleCount());
  else
    ListView_SetItemCountEx(pane.list, static_cast<int>(model.VisibleCount()), LVSICF_NOSCROLL);
  ShowSortArrow(app, id);
  SendMessageW(pane.list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(pane.list, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// The cell editor is dropped before its list goes. The filter box outlives the list and is created
// only the first time.
void RecreateUpperList(App& app) {
  DropCellEditor(app);
  DestroyListControl(app.upper);
  app.upper.list = CreateListControl(app);
  app.upper.appliedColumns.clear();
  app.upper.arrowColumn = -1;
  if (!app.upper.filter) app.upper.filter = CreateFilterBox(app, kUpperFilterId);
  SyncListContents(app, ListId::Upper, true);
}

void SyncLowerList(App& app) {
  // With no lower view, the editor is dropped if it is on the lower list. The list is destroyed,
  // its filter box is hidden and the panes are laid out again. When no lower list exists this is a
  // no-op.
  if (!app.doc.lowerExists) {
    if (app.lower.list) {
      if (app.editor.list == ListId::Lower) DropCellEditor(app);
      DestroyListControl(app.lower);
      if (app.lower.filter) ShowWindow(app.lower.filter, SW_HIDE);
      LayoutPanes(app);
    }
    return;
  }
  if (!app.lower.list) {
    // A splitPosition of 0 means not placed yet. It is read from "[Splitter]" "Horizontal", and
    // when that reads 0 it falls back to the middle of the pane area. Example: client bottom 800,
    // status 22, pane top 40 gives (800 - 22 - 40 + 1) / 2 - 3 = 366.
    if (app.splitPosition == 0) {
      app.splitPosition =
          static_cast<int>(shell::SettingNumber(shell::ReadSetting(app.settingsPath, u"[Splitter]", u"Horizontal")));
      if (app.splitPosition == 0) {
        RECT client{};
        GetClientRect(app.main, &client);
        app.splitPosition = (client.bottom - StatusHeight(app) - PaneTop(app) + 1) / 2 - 3;
      }
    }
    app.lower.list = CreateListControl(app);
    app.lower.arrowColumn = -1;
    if (!app.lower.filter) app.lower.filter = CreateFilterBox(app, kLowerFilterId);
    LayoutPanes(app);
  } else if (app.editor.list == ListId::Lower) {
    DropCellEditor(app);
  }
  // Both branches end with the rows and selection reset from the model.
  SyncListContents(app, ListId::Lower, true);
}

void DestroyLists(App& app) {
  DropCellEditor(app);
  DestroyListControl(app.upper);
  DestroyListControl(app.lower);
  if (app.lower.filter) ShowWindow(app.lower.filter, SW_HIDE);
}

bool OnListNotify(App& app, NMHDR* header, LRESULT& result) {
  ListId id;
  // Notifications from any window other than the two lists are left for the other handlers.
  if (!ListOf(app, header->hwndFrom, id)) return false;
  result = 0;
  switch (header->code) {
    case LVN_GETDISPINFOW:
      FillDisplayInfo(app.doc.List(id), *reinterpret_cast<NMLVDISPINFOW*>(header));
      return true;
    case NM_CUSTOMDRAW:
      result = CustomDraw(app, id, *reinterpret_cast<NMLVCUSTOMDRAW*>(header));
      return true;
    // This runs even while suppressSelection is set: the position being selected is recorded
    // before the change, and result 0 lets the change happen.
    case LVN_ITEMCHANGING: {
      const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
      if (change->iItem >= 0 && (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) {
        TrackClickedColumn(app, header->hwndFrom, change->iItem);
        app.doc.selection.selectedPosition = change->iItem;
      }
      return true;
    }
    case LVN_ITEMCHANGED:
      if (!app.suppressSelection) OnItemChanged(app, id, *reinterpret_cast<NMLISTVIEW*>(header));
      return true;
    case LVN_ODFINDITEMW:
      result = FindItem(app.doc.List(id), *reinterpret_cast<NMLVFINDITEMW*>(header));
      return true;
    case LVN_DELETEALLITEMS:
      result = TRUE;  // no LVN_DELETEITEM per row
      return true;
    case LVN_COLUMNCLICK:
      OnColumnClick(app, id, reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
      return true;
    case NM_CLICK:
    case NM_DBLCLK:
    // A single click only records the column. A double click of either button also opens the cell
    // editor on that row at the clicked column.
    case NM_RDBLCLK: {
      const auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
      if (activate->iItem >= 0 && activate->iSubItem >= 0 && !CellEditorVisible(app))
        app.doc.selection.clickedColumn = activate->iSubItem;
      // iItem is negative when the click is below the last row, and no editor opens.
      if (header->code != NM_CLICK && activate->iItem >= 0)
        OpenCellEditor(app, id, activate->iItem, app.doc.selection.clickedColumn);
      return true;
    }
    case NM_RETURN: {
      const int64_t focused = FocusedPosition(header->hwndFrom);
      if (focused >= 0) OpenCellEditor(app, id, focused, app.doc.selection.clickedColumn);
      return true;
    }
    case NM_RCLICK:
      ShowListContextMenu(app, id);
      return true;
    case NM_SETFOCUS:
      // Focus moving to the upper list commits any open edit; focus on the lower list does not.
      if (id == ListId::Upper) CommitCellEditor(app);
      return true;
    default:
      return false;
  }
}

void OnFilterChanged(App& app, ListId id) {
  ListPane& pane = app.Pane(id);
  if (!pane.filter) return;
  // A lower box edited while no lower view exists changes nothing.
  if (id == ListId::Lower && !app.doc.lowerExists) return;
  CommitCellEditor(app);
  const std::u16string text = WindowText(pane.filter, kMaxFilterLength);
  ChangeFilter(app.doc, id, text);
  SyncTreeAdditions(app);  // a rebuilt view may add its sub-nodes
  // The upper list loses its selection only when its own filter changed. The lower list is always
  // rebuilt by SyncLowerList, because an upper filter can change which row, and so which lower
  // view, applies.
  SyncListContents(app, ListId::Upper, id == ListId::Upper);
  SyncLowerList(app);
  LayoutPanes(app);
  // The filter box keeps the keyboard focus after the lists are rebuilt.
  SetFocus(pane.filter);
}

HBRUSH FilterBoxColour(App& app, HWND control, HDC dc) {
  if (control && control == app.upper.filter) {
    // The back colour set here is the same value as the brush made in OnCreate, so the text
    // background matches the box's fill.
    SetBkColor(dc, 0xFFF0C9);
    return app.upperFilterBrush;
  }
  if (control && control == app.lower.filter) {
    SetBkColor(dc, 0xD6F4FF);
    return app.lowerFilterBrush;
  }
  return nullptr;
}

}  // namespace torv::app
