// Start-up, command line, drops, placement and what destruction writes.

#include "app/main_window.h"
#include "app/tree_pane.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

using MainWindowTest = WindowTest;

// Gives the UTF-16 decimal text that the settings file holds, so written values can be compared
// with measured ones. std::to_string yields only digits and a minus sign, so widening each char
// keeps them intact.
std::u16string Dec(long value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

TEST_F(MainWindowTest, StartsEmptyWithDropHintAndComputedTreeWidth) {
  CreateWindowWith();
  EXPECT_EQ(Title(main), L"TORV");
  EXPECT_EQ(state->tree, nullptr);
  EXPECT_EQ(state->upper.list, nullptr);
  EXPECT_EQ(state->doc.nodeId, kNoNode);
  RECT client{};
  GetClientRect(main, &client);
  // The default tree width is the client width divided by 4.5 plus 20, truncated by the cast. For
  // example, a client 900 wide gives 900 / 4.5 + 20 = 220.
  EXPECT_EQ(state->treeWidth, static_cast<int>(client.right / 4.5 + 20));
  // The recent-files popup is not in "&File" while the list is empty.
  HMENU file = GetSubMenu(GetMenu(main), 0);
  wchar_t text[64] = {};
  // The item is read by position, so any popup inserted before Save would change the text found at
  // index 1.
  GetMenuStringW(file, 1, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Save");
  // F5, Save and Save As without a file change nothing and ask nothing.
  int dialogs = 0;
  // The hook counts every file dialog and answers false, as if the dialog were cancelled. Any
  // command that asked for a file would leave the count above zero.
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string&) { return ++dialogs, false; };
  Command(2004);
  Command(2003);
  Command(2002);
  EXPECT_EQ(state->tree, nullptr);
  EXPECT_EQ(dialogs, 0);
}

TEST_F(MainWindowTest, CommandLinePathOpensTheFile) {
  const std::wstring path = WriteFile(dir + L"start.exe", SampleExe());
  CreateWindowWith();
  app::OpenFromCommandLine(main, app::U(path.c_str()));
  // Pump lets queued messages run before the title, tree and list are checked.
  Pump();
  EXPECT_EQ(Title(main), L"TORV - " + path);
  ASSERT_NE(state->tree, nullptr);
  HTREEITEM selected = TreeView_GetSelection(state->tree);
  // After opening a file, the first root node is selected and its table is filled.
  EXPECT_EQ(TreeItemText(state->tree, selected), L"DOS Header");
  ASSERT_NE(state->upper.list, nullptr);
  EXPECT_EQ(ListCount(state->upper.list), 31);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"e_magic");
  // Values are shown in hexadecimal without a prefix, so e_magic appears as 5A4D.
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"5A4D");
  // The status message holds only the file name, not the full path.
  EXPECT_EQ(state->doc.status.message, u"start.exe");
  EXPECT_EQ(state->doc.status.fileType, u"EXE");
}

TEST_F(MainWindowTest, BareCommandLineNameOpensFromTheCurrentDirectory) {
  WriteFile(dir + L"bare.exe", SampleExe());
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  // A bare name resolves only against the current directory, so the directory is switched before
  // opening and restored after Pump. Restoring it keeps later tests from inheriting the change.
  SetCurrentDirectoryW(dir.c_str());
  CreateWindowWith();
  app::OpenFromCommandLine(main, u"bare.exe");
  Pump();
  SetCurrentDirectoryW(previous);
  // Only the prefix and the name are checked, because the path the window builds from a relative
  // name need not match dir character for character.
  EXPECT_EQ(Title(main).substr(0, 7), L"TORV - ");
  EXPECT_NE(Title(main).find(L"bare.exe"), std::wstring::npos);
  EXPECT_NE(state->tree, nullptr);
}

TEST_F(MainWindowTest, DroppingThreeFilesOpensOnlyTheFirst) {
  const std::wstring first = WriteFile(dir + L"first.exe", SampleExe());
  const std::wstring second = WriteFile(dir + L"second.exe", SampleExe());
  const std::wstring third = WriteFile(dir + L"third.exe", SampleExe());
  CreateWindowWith();
  // MakeDrop builds a drop handle that carries all three paths, and the window receives them in
  // one message.
  SendMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({first, second, third})), 0);
  Pump();
  EXPECT_EQ(Title(main), L"TORV - " + first);
  // The recent list holds a single entry, so the second and third files were neither opened nor
  // recorded.
  ASSERT_EQ(state->recent.Size(), 1u);
  EXPECT_EQ(state->recent.Entries()[0].path, app::U(first.c_str()));
  // A later drop replaces the open file.
  SendMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({third})), 0);
  Pump();
  EXPECT_EQ(Title(main), L"TORV - " + third);
}

TEST_F(MainWindowTest, DestructionWritesPlacementAndVerticalSplitterOnly) {
  CreateWindowWith();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(main, &placement);
  const int treeWidth = state->treeWidth;
  // Placement and tree width are captured first, because after Destroy there is no window left to
  // measure.
  Destroy();
  EXPECT_EQ(Setting(u"[MainWindow]", u"Left"), Dec(placement.rcNormalPosition.left));
  EXPECT_EQ(Setting(u"[MainWindow]", u"Top"), Dec(placement.rcNormalPosition.top));
  EXPECT_EQ(Setting(u"[MainWindow]", u"Right"), Dec(placement.rcNormalPosition.right));
  // The key is spelled Botton here and in the reading tests below, so the writer and the reader
  // agree on it.
  EXPECT_EQ(Setting(u"[MainWindow]", u"Botton"), Dec(placement.rcNormalPosition.bottom));
  EXPECT_EQ(Setting(u"[Splitter]", u"Vertical"), Dec(treeWidth));
  // No lower list was ever shown, so no Horizontal key is written at all.
  EXPECT_EQ(SettingsText().find(u"Horizontal="), std::u16string::npos);
}

TEST_F(MainWindowTest, HorizontalSplitterIsWrittenOnceALowerListExisted) {
  const std::wstring path = WriteFile(dir + L"lower.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  RECT client{};
  GetClientRect(main, &client);
  // The default split is half the height between the pane top and the status bar, rounded up, less
  // 3. For example, bottom 600, status 22 and top 30 give (600 - 22 - 30 + 1) / 2 - 3 = 271.
  const int expected = (client.bottom - app::StatusHeight(*state) - app::PaneTop(*state) + 1) / 2 - 3;
  EXPECT_EQ(state->splitPosition, expected);
  // The lower filter box is shown with the lower list and hidden without it.
  EXPECT_TRUE(IsWindowVisible(state->lower.filter));
  // Selecting a node without row details removes the lower list and hides its filter box.
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  EXPECT_EQ(state->lower.list, nullptr);
  EXPECT_FALSE(IsWindowVisible(state->lower.filter));
  Destroy();
  // Horizontal is written because a lower list existed at some point, even though none exists when
  // the window is destroyed.
  EXPECT_EQ(Setting(u"[Splitter]", u"Horizontal"), Dec(expected));
}

TEST_F(MainWindowTest, SavedSplittersAndPlacementAreRead) {
  const std::u16string settings =
      u"[MainWindow]\r\nLeft=40\r\nTop=30\r\nRight=840\r\nBotton=630\r\n[Splitter]\r\nVertical=300\r\nHorizontal=200";
  const std::wstring path = WriteFile(dir + L"placed.exe", SampleExe());
  CreateWindowWith(&settings);
  EXPECT_EQ(state->treeWidth, 300);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(main, &placement);
  EXPECT_EQ(placement.rcNormalPosition.left, 40);
  EXPECT_EQ(placement.rcNormalPosition.top, 30);
  EXPECT_EQ(placement.rcNormalPosition.right, 840);
  EXPECT_EQ(placement.rcNormalPosition.bottom, 630);
  // The tree exists only once a file is open, so its width can be measured only after this call.
  OpenPreset(path);
  RECT tree{};
  GetWindowRect(state->tree, &tree);
  EXPECT_EQ(tree.right - tree.left, 300);
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 1);
  // The saved Horizontal value is used when the lower list first appears, in place of the computed
  // default.
  EXPECT_EQ(state->splitPosition, 200);
}

TEST_F(MainWindowTest, PlacementWithoutBottonIsNotApplied) {
  const std::u16string settings = u"[MainWindow]\r\nLeft=40\r\nTop=30\r\nRight=840";
  CreateWindowWith(&settings);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(main, &placement);
  // Placement is applied only when all four keys are present. Here at least one of the three given
  // values must differ from what was saved.
  EXPECT_FALSE(placement.rcNormalPosition.left == 40 && placement.rcNormalPosition.top == 30 &&
               placement.rcNormalPosition.right == 840);
}

TEST_F(MainWindowTest, DraggingTheVerticalSplitterMovesTheTreeEdge) {
  const std::wstring path = WriteFile(dir + L"drag.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(path);
  // Two pixels right of the tree's edge lies inside the splitter gap, and y is kept below the pane
  // top.
  const int x = state->treeWidth + 2;
  const int y = app::PaneTop(*state) + 50;
  SendMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 40, y));
  SendMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM(x + 40, y));
  Pump();
  // The new width is the x of the release, not the old width plus 40. For example, an old width of
  // 220 gives x = 222, and the tree ends 262 wide.
  EXPECT_EQ(state->treeWidth, x + 40);
  RECT tree{}, list{};
  GetWindowRect(state->tree, &tree);
  GetWindowRect(state->upper.list, &list);
  EXPECT_EQ(tree.right - tree.left, x + 40);
  // The upper list starts kSplitterGap pixels after the tree's right edge.
  EXPECT_EQ(list.left - tree.left, x + 40 + app::kSplitterGap);
  // The horizontal gap exists once a lower list does.
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  const int split = state->splitPosition;
  const int gapX = state->treeWidth + 100;
  // The press lands 2 pixels into the horizontal gap, and the release is 60 pixels lower; the
  // splitter must end exactly 58 pixels lower.
  SendMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(gapX, split + 2));
  SendMessageW(main, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(gapX, split + 62));
  SendMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM(gapX, split + 62));
  Pump();
  EXPECT_EQ(state->splitPosition, split + 58);
  RECT lower{};
  GetWindowRect(state->lower.list, &lower);
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  // The list's screen top minus the client origin gives its client y, which is the split plus the
  // gap.
  EXPECT_EQ(lower.top - origin.y, split + 58 + app::kSplitterGap);
}

TEST_F(MainWindowTest, RichHeaderInfoTipSaysExperimental) {
  test::Bytes bytes = test::PeBuilder::Pe32()
                          .Rich({{0x0104, 30729, 5}})
                          .AddSection({".text", 0, 0, 0x60000020, test::Bytes(0x200, 0x90)})
                          .Build();
  const std::wstring path = WriteFile(dir + L"rich.exe", bytes);
  CreateWindowWith();
  OpenPreset(path);
  // Rich Header gets an experimental suffix in its tip, while File Header serves as a control
  // whose tip is just its label.
  for (const auto& [label, tip] : {std::pair<std::wstring, std::wstring>{L"Rich Header", L"Rich Header (Experimental!)"},
                                   {L"File Header", L"File Header"}}) {
    HTREEITEM item = FindTreeItem(state->tree, label);
    ASSERT_NE(item, nullptr) << label.c_str();
    TVITEMW data{};
    data.mask = TVIF_PARAM;
    data.hItem = item;
    TreeView_GetItem(state->tree, &data);
    wchar_t text[300] = {};
    // Builds the info-tip request the tree would send. It carries the item's lParam, read just
    // before, since the handler may pick the node from it.
    NMTVGETINFOTIPW note{};
    note.hdr.hwndFrom = state->tree;
    note.hdr.code = TVN_GETINFOTIPW;
    note.pszText = text;
    note.cchTextMax = 300;
    note.hItem = item;
    note.lParam = data.lParam;
    SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
    EXPECT_EQ(std::wstring(text), tip);
  }
}

}  // namespace
}  // namespace torv::wintest

namespace torv::wintest {
namespace {

TEST_F(MainWindowTest, TreeMirrorsNodesThatAViewAddsUnderTheSelectedNode) {
  const std::wstring path = WriteFile(dir + L"children.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(path);
  // What a view does while it is built: add children to its own node.
  const int sections = state->doc.tree.Find(u"Section Headers");
  ASSERT_GE(sections, 0);
  // AddChildNode adds under the selected node, which is the way a view adds nodes to its own node,
  // so the selection must be set first.
  state->doc.tree.SetSelected(sections);
  state->doc.tree.AddChildNode(u"Safe SEH");
  state->doc.tree.AddChildNode(u"Other child");
  // Copies nodes added to the document tree since the control was filled into the tree control,
  // under their parent's item.
  app::SyncTreeAdditions(*state);
  HTREEITEM parent = FindTreeItem(state->tree, L"Section Headers");
  HTREEITEM first = TreeView_GetChild(state->tree, parent);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TreeItemText(state->tree, first), L"Safe SEH");
  HTREEITEM second = TreeView_GetNextSibling(state->tree, first);
  EXPECT_EQ(TreeItemText(state->tree, second), L"Other child");
  // The parent is expanded, so the new children are visible at once.
  EXPECT_TRUE(TreeView_GetItemState(state->tree, parent, TVIS_EXPANDED) & TVIS_EXPANDED);
  TVITEMW data{};
  data.mask = TVIF_IMAGE;
  data.hItem = first;
  TreeView_GetItem(state->tree, &data);
  EXPECT_EQ(data.iImage, 12);
  // The node after "Section Headers" at the root is unchanged.
  EXPECT_EQ(TreeItemText(state->tree, TreeView_GetNextSibling(state->tree, parent)), L"Strings in file");
  // Equal counts show that the additions were copied once and that nothing else was added.
  EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(state->tree)), state->doc.tree.Count());
  // Selecting the new node runs the dispatch with its label.
  ASSERT_TRUE(SelectNode(L"Other child"));
  // Selecting the tree item moves the document tree's selection to the matching node.
  EXPECT_EQ(state->doc.tree.Selected(), state->doc.tree.Find(u"Other child"));
}

}  // namespace
}  // namespace torv::wintest

namespace torv::wintest {
namespace {

// Draws one status-bar part through the window's owner drawing into a
// bitmap and tells whether any pixel has the colour.
bool StatusPartHasColour(HWND main, app::App& state, UINT part, COLORREF colour) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 24);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 400, 24};
  // A white background means that only colours painted by the handler can match, unless the colour
  // looked for is white itself.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DRAWITEMSTRUCT item{};
  item.CtlID = app::kStatusBarId;
  item.itemID = part;
  item.hwndItem = state.status;
  item.hDC = dc;
  item.rcItem = all;
  // The status bar is owner-drawn, so its parts are painted by the main window on WM_DRAWITEM
  // carrying the bar's id.
  SendMessageW(main, WM_DRAWITEM, app::kStatusBarId, reinterpret_cast<LPARAM>(&item));
  bool found = false;
  // The scan stops at the first matching pixel.
  for (int y = 0; y < 24 && !found; ++y)
    for (int x = 0; x < 400 && !found; ++x) found = GetPixel(dc, x, y) == colour;
  // The bitmap is selected out before deletion, because GDI does not delete an object still
  // selected into a DC.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return found;
}

TEST_F(MainWindowTest, StatusBarDrawsErrorsInRedAndNamesInBlue) {
  const std::wstring path = WriteFile(dir + L"status.exe", SampleExe());
  CreateWindowWith();
  OpenPreset(path);
  // Read as COLORREF (0x00BBGGRR), 0x8C5F00 has blue 0x8C, green 0x5F and no red; this is the blue
  // of the file name.
  EXPECT_TRUE(StatusPartHasColour(main, *state, 0, 0x8C5F00));
  EXPECT_FALSE(StatusPartHasColour(main, *state, 0, kRedMark));
  EXPECT_TRUE(StatusPartHasColour(main, *state, 3, 0x282828));  // the "Machine: " label
  // Opening a missing path turns part 0 into a red error and removes the blue name.
  OpenPreset(dir + L"missing.exe");
  EXPECT_TRUE(StatusPartHasColour(main, *state, 0, kRedMark));
  EXPECT_FALSE(StatusPartHasColour(main, *state, 0, 0x8C5F00));
}

}  // namespace
}  // namespace torv::wintest
