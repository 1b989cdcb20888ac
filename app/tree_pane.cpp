// The tree control mirrors the document's NodeTree: items carry the model
// node's number, new model nodes are inserted where the model put them, and
// a selection runs the node's view through the core.
#include "app/tree_pane.h"

#include <uxtheme.h>

#include <algorithm>

#include "app/cell_editor.h"
#include "app/list_panes.h"
#include "app/main_window.h"
#include "app/status_bar.h"

namespace torv::app {

namespace {

// Labels are cut to this many characters both in tree items and in info tips.
constexpr size_t kLabelLength = 256;

HWND CreateTreeControl(App& app) {
  // WS_EX_COMPOSITED double-buffers the control's painting.
  HWND tree = CreateWindowExW(WS_EX_COMPOSITED, WC_TREEVIEWW, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_HSCROLL | WS_VSCROLL | WS_TABSTOP |
                                  TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_DISABLEDRAGDROP |
                                  TVS_SHOWSELALWAYS | TVS_INFOTIP | TVS_FULLROWSELECT,
                              0, 0, 0, 0, app.main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)),
                              app.instance, nullptr);
  SetWindowTheme(tree, L"Explorer", nullptr);
  TreeView_SetImageList(tree, app.images, TVSIL_NORMAL);
  return tree;
}

HTREEITEM InsertItem(App& app, int node, HTREEITEM after) {
  const TreeNode& model = app.doc.tree.Node(node);
  std::u16string label = model.label.substr(0, kLabelLength);
  TVINSERTSTRUCTW insert{};
  // Uses the parent's item when it exists, otherwise the root. A node whose parent is negative,
  // out of range or not yet inserted lands at the top level.
  insert.hParent = model.parent >= 0 && static_cast<size_t>(model.parent) < app.treeItems.size() &&
                           app.treeItems[static_cast<size_t>(model.parent)]
                       ? app.treeItems[static_cast<size_t>(model.parent)]
                       : TVI_ROOT;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(W(label));
  insert.item.iImage = model.icon;
  insert.item.iSelectedImage = model.icon;
  // The node number rides in lParam. OnTreeNotify reads it back to know which model node a
  // selection or tip concerns.
  insert.item.lParam = node;
  return TreeView_InsertItem(app.tree, &insert);
}

// The item after which a new node goes: its previous sibling in the model's
// order, or first under its parent.
HTREEITEM PreviousSiblingItem(App& app, int node) {
  const std::vector<int> siblings = app.doc.tree.Children(app.doc.tree.Node(node).parent);
  HTREEITEM after = TVI_FIRST;
  // Keeps the last sibling before the node that has an item. For example, with siblings 3, 7 and 9
  // where 7 has no item, node 9 goes after 3.
  for (int sibling : siblings) {
    if (sibling == node) break;
    if (static_cast<size_t>(sibling) < app.treeItems.size() && app.treeItems[static_cast<size_t>(sibling)])
      after = app.treeItems[static_cast<size_t>(sibling)];
  }
  return after;
}

// applied remembers which nodes were already expanded, so a later sync does not expand again a
// node the user collapsed; fresh forgets them for a new control. Only nodes that the model marks
// expanded and that have an item are expanded.
void ApplyExpansion(App& app, bool fresh) {
  std::vector<bool>& applied = app.treeExpanded;
  if (fresh) applied.clear();
  applied.resize(app.doc.tree.Count(), false);
  for (size_t node = 0; node < app.doc.tree.Count(); ++node) {
    if (!app.doc.tree.Node(static_cast<int>(node)).expanded || applied[node] || !app.treeItems[node]) continue;
    TreeView_Expand(app.tree, app.treeItems[node], TVE_EXPAND);
    applied[node] = true;
  }
}

// syncingTree makes the resulting TVN_SELCHANGEDW be ignored, so the model's selection is shown
// without running its view again.
void SelectModelNode(App& app) {
  const int selected = app.doc.tree.Selected();
  if (selected < 0 || static_cast<size_t>(selected) >= app.treeItems.size()) return;
  app.syncingTree = true;
  TreeView_SelectItem(app.tree, app.treeItems[static_cast<size_t>(selected)]);
  app.syncingTree = false;
}

}  // namespace

void RebuildTreeControl(App& app) {
  // Forget the control before destroying it: notifications it sends while it
  // goes must not reach the new document.
  HWND old = app.tree;
  app.tree = nullptr;
  app.treeItems.clear();
  if (old) DestroyWindow(old);
  // With no loaded image, the pane is left without a tree control.
  if (!app.doc.image.Loaded()) return;
  app.tree = CreateTreeControl(app);
  // Selection changes caused while filling and expanding the tree are ignored.
  app.syncingTree = true;
  app.treeItems.assign(app.doc.tree.Count(), nullptr);
  // Display order must list a parent before its children, or InsertItem places the child at the
  // root.
  for (int node : app.doc.tree.DisplayOrder()) app.treeItems[static_cast<size_t>(node)] = InsertItem(app, node, TVI_LAST);
  ApplyExpansion(app, true);
  app.syncingTree = false;
  SelectModelNode(app);
  // Layout runs again because the new control was created with no size.
  LayoutPanes(app);
}

void SyncTreeAdditions(App& app) {
  if (!app.tree) return;
  // Fewer model nodes than items means the model lost nodes, so the control is rebuilt. An equal
  // count means only expansion states may have changed.
  if (app.doc.tree.Count() < app.treeItems.size()) {
    RebuildTreeControl(app);
    return;
  }
  if (app.doc.tree.Count() == app.treeItems.size()) {
    ApplyExpansion(app, false);
    return;
  }
  app.syncingTree = true;
  // New nodes are those numbered from the old count up. They are inserted in display order, so
  // their parents and earlier siblings already have items.
  const size_t known = app.treeItems.size();
  app.treeItems.resize(app.doc.tree.Count(), nullptr);
  for (int node : app.doc.tree.DisplayOrder()) {
    if (static_cast<size_t>(node) < known) continue;
    app.treeItems[static_cast<size_t>(node)] = InsertItem(app, node, PreviousSiblingItem(app, node));
  }
  ApplyExpansion(app, false);
  app.syncingTree = false;
}

void ShowNode(App& app, int node) {
  // Any open cell editor is dropped before the lists are recreated.
  DropCellEditor(app);
  // Views over a whole large file (the string scans) take a moment.
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ReadYaraSettingsInto(app);
  SelectNode(app.doc, node);
  SetCursor(previous);
  // The view may have added nodes, so the tree syncs before the lists are rebuilt from the new
  // selection.
  SyncTreeAdditions(app);
  RecreateUpperList(app);
  SyncLowerList(app);
  LayoutPanes(app);
  RefreshStatusBar(app);
  InvalidateRect(app.main, nullptr, TRUE);
  if (app.tree) SetFocus(app.tree);
}

void ShowDisassemblyAt(App& app, uint32_t rva) {
  DropCellEditor(app);
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const bool shown = DisassembleAt(app.doc, rva);
  SetCursor(previous);
  // When nothing could be disassembled, the panes stay as they were.
  if (!shown) return;
  SyncTreeAdditions(app);
  // The model now selects the Disassembly node, and the tree follows without rerunning the view.
  SelectModelNode(app);
  RecreateUpperList(app);
  SyncLowerList(app);
  // The row of the address as left in the model's selection; a negative row selects nothing.
  const int64_t row = app.doc.selection.upperPosition;
  if (app.upper.list && row >= 0) {
    ListView_SetItemState(app.upper.list, static_cast<int>(row), LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(app.upper.list, static_cast<int>(row), FALSE);
  }
  LayoutPanes(app);
  RefreshStatusBar(app);
  InvalidateRect(app.main, nullptr, TRUE);
}

bool OnTreeNotify(App& app, NMHDR* header, LRESULT& result) {
  // Notifications from other controls return false so the caller can route them elsewhere.
  if (!app.tree || header->hwndFrom != app.tree) return false;
  result = 0;
  switch (header->code) {
    case TVN_SELCHANGEDW: {
      // Selections the code makes itself are ignored, and so is a cleared selection with no new
      // item.
      if (app.syncingTree) return true;
      const auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
      if (!change->itemNew.hItem) return true;
      const int node = static_cast<int>(change->itemNew.lParam);
      if (node >= 0 && static_cast<size_t>(node) < app.doc.tree.Count()) ShowNode(app, node);
      return true;
    }
    case TVN_GETINFOTIPW: {
      auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(header);
      const int node = static_cast<int>(tip->lParam);
      if (node < 0 || static_cast<size_t>(node) >= app.doc.tree.Count() || !tip->pszText || tip->cchTextMax <= 0)
        return true;
      const std::u16string text = NodeInfoTip(std::u16string_view(app.doc.tree.Node(node).label).substr(0, kLabelLength));
      // Copies at most cchTextMax - 1 characters and then terminates, so a buffer of 80 takes 79.
      const size_t n = std::min(text.size(), static_cast<size_t>(tip->cchTextMax - 1));
      std::copy_n(text.begin(), n, tip->pszText);
      tip->pszText[n] = L'\0';
      return true;
    }
    default:
      return false;
  }
}

}  // namespace torv::app
