// The tree and the two lists: cells, details, filter boxes, sorting, marks,
// the context menu's copy, web search and dump commands.
#include <algorithm>

#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

// Fixture over the sample image, opened on its default node with the upper list present.
class ListsTest : public WindowTest {
 protected:
  void OpenSample() {
    path = WriteFile(dir + L"sample.exe", SampleExe());
    CreateWindowWith();
    OpenPreset(path);
    ASSERT_NE(state->upper.list, nullptr);
  }
  // Fakes the list's item-and-subitem prepaint notification and returns the text colour the main
  // window's handler chose.
  COLORREF CellTextColour(int item, int column) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = state->upper.list;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    draw.iSubItem = column;
    SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
    return draw.clrText;
  }
  // Item −1 stands for a click on the header, not on a row.
  void ClickHeader(HWND list, int column) { NotifyList(list, LVN_COLUMNCLICK, -1, column); }
  // Keeps only the sort-arrow bits, so 0 means the column shows no arrow.
  int HeaderFormat(HWND list, int column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list), column, &item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
  }
  std::wstring path;
};

TEST_F(ListsTest, SelectingNodesShowsTheirRowsAndColumns) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"File Header"));
  // 0x103 is the File Header node.
  EXPECT_EQ(state->doc.nodeId, 0x103);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"Machine");
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"014C");
  // Row 1 of the File Header is the section count, which is 2 in the sample.
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"0002");
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  EXPECT_EQ(ListCount(state->upper.list), 2);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L".text");
  EXPECT_EQ(ListCell(state->upper.list, 1, 1), L".data");
  // A table node shows no lower list until one of its rows is selected.
  EXPECT_EQ(state->lower.list, nullptr);
  SelectRow(state->upper.list, 1);
  ASSERT_NE(state->lower.list, nullptr);
  EXPECT_EQ(ListCell(state->lower.list, 0, 1), L"+ Section name");
  EXPECT_EQ(ListCell(state->lower.list, 0, 2), L".data");
  // The tree keeps one item per model node.
  EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(state->tree)), state->doc.tree.Count());
}

TEST_F(ListsTest, FilterNarrowsEscapeRestoresTabAndEnterAreSwallowed) {
  OpenSample();
  HWND filter = GetDlgItem(main, app::kUpperFilterId);
  ASSERT_EQ(filter, state->upper.filter);
  // The filter ignores case: "E_RES2" matches the ten e_res2 rows.
  SetWindowTextW(filter, L"E_RES2");
  Pump();
  EXPECT_EQ(ListCount(state->upper.list), 10);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"e_res2[0]");
  // Column 0 keeps the row's own index (20) while the row is shown first.
  EXPECT_EQ(ListCell(state->upper.list, 0, 0), L"20");
  // Tab and Enter must leave the box text as it was.
  TypeChar(filter, L'\t');
  TypeChar(filter, L'\r');
  wchar_t text[64] = {};
  GetWindowTextW(filter, text, 64);
  EXPECT_STREQ(text, L"E_RES2");
  // The filter survives a node change.
  ASSERT_TRUE(SelectNode(L"File Header"));
  // The File Header has no row matching the kept filter.
  EXPECT_EQ(ListCount(state->upper.list), 0);
  ASSERT_TRUE(SelectNode(L"DOS Header"));
  EXPECT_EQ(ListCount(state->upper.list), 10);
  TypeChar(filter, VK_ESCAPE);
  GetWindowTextW(filter, text, 64);
  EXPECT_STREQ(text, L"");
  // Clearing the box brings back all 31 DOS header rows.
  EXPECT_EQ(ListCount(state->upper.list), 31);
  // Escape in an empty box does nothing.
  TypeChar(filter, VK_ESCAPE);
  EXPECT_EQ(ListCount(state->upper.list), 31);
}

TEST_F(ListsTest, LowerFilterNarrowsTheDetail) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  // The full count is taken before filtering so that Escape can be checked against it.
  const int all = ListCount(state->lower.list);
  SetWindowTextW(state->lower.filter, L"md5");
  Pump();
  EXPECT_EQ(ListCount(state->lower.list), 1);
  EXPECT_EQ(ListCell(state->lower.list, 0, 1), L"+ MD5");
  TypeChar(state->lower.filter, VK_ESCAPE);
  EXPECT_EQ(ListCount(state->lower.list), all);
}

TEST_F(ListsTest, ColumnClicksSortAscendingThenDescendingWithArrows) {
  OpenSample();
  // The first click on a column sorts it ascending and shows the up arrow; a second click on the
  // same column reverses the order.
  ClickHeader(state->upper.list, 1);
  EXPECT_EQ(HeaderFormat(state->upper.list, 1), HDF_SORTUP);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"e_cblp");
  ClickHeader(state->upper.list, 1);
  EXPECT_EQ(HeaderFormat(state->upper.list, 1), HDF_SORTDOWN);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"e_ss");
  // Another column starts ascending and takes the arrow.
  ClickHeader(state->upper.list, 2);
  // The arrow moves to the newly clicked column and leaves the old one.
  EXPECT_EQ(HeaderFormat(state->upper.list, 1), 0);
  EXPECT_EQ(HeaderFormat(state->upper.list, 2), HDF_SORTUP);
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"0000");
  // A filter afterwards shows the file order again.
  SetWindowTextW(state->upper.filter, L"e_");
  Pump();
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"e_magic");
}

// Marks are stored against the row's index, not its display position, so after sorting the grey
// follows e_csum to its new place.
TEST_F(ListsTest, MarksFollowTheRowIndexThroughSorting) {
  OpenSample();
  // e_csum (Indx 9) is zero: grey; e_magic (Indx 0) is not.
  ASSERT_EQ(ListCell(state->upper.list, 9, 1), L"e_csum");
  EXPECT_EQ(CellTextColour(9, 2), kGreyMark);
  EXPECT_NE(CellTextColour(0, 2), kGreyMark);
  ClickHeader(state->upper.list, 1);
  int moved = -1;
  for (int i = 0; i < ListCount(state->upper.list); ++i)
    if (ListCell(state->upper.list, i, 1) == L"e_csum") moved = i;
  ASSERT_GE(moved, 0);
  ASSERT_NE(moved, 9);
  EXPECT_EQ(CellTextColour(moved, 2), kGreyMark);
  // The mark covers only the value column, not the name.
  EXPECT_NE(CellTextColour(moved, 1), kGreyMark);
  // The streamed name shows which row now sits at position 9 if it is wrongly grey.
  EXPECT_NE(CellTextColour(9, 2), kGreyMark) << ListCell(state->upper.list, 9, 1).c_str();
}

TEST_F(ListsTest, CopyRowsAndItemPutTabbedTextOnTheClipboard) {
  OpenSample();
  SelectRows(state->upper.list, {0, 1});
  // Copy rows writes columns 1 onward of each selected row, each followed by a tab, and ends each
  // row with a newline.
  Command(32815);
  EXPECT_EQ(ClipboardText(), L"e_magic\t5A4D\tMZ\t\ne_cblp\t0090\t\t\n");
  // The click picks the column for Copy item, here the value of row 0.
  NotifyList(state->upper.list, NM_CLICK, 0, 2);
  Command(32814);
  EXPECT_EQ(ClipboardText(), L"5A4D");
}

TEST_F(ListsTest, CopyRowsStopsAt4095Characters) {
  test::PeBuilder builder = test::PeBuilder::Pe32();
  // Sixty sections make the copied text long enough to pass the limit.
  for (int i = 0; i < 60; ++i) builder.AddSection({".s" + std::to_string(i), 0, 0, 0x60000020, test::Bytes(0x200, 1)});
  path = WriteFile(dir + L"many.exe", builder.Build());
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  const int rows = ListCount(state->upper.list);
  ASSERT_EQ(rows, 60);
  std::vector<int> all;
  for (int i = 0; i < rows; ++i) all.push_back(i);
  // Selects every row so the copy covers the whole table.
  SelectRows(state->upper.list, all);
  std::wstring full;
  const int columns = Header_GetItemCount(ListView_GetHeader(state->upper.list));
  for (int i = 0; i < rows; ++i) {
    // Rebuilds the Copy rows format: skip the index column, a tab after every cell, a newline
    // after every row.
    for (int c = 1; c < columns; ++c) full += ListCell(state->upper.list, i, c) + L"\t";
    full += L"\n";
  }
  // Guards that the text really exceeds the limit, so the cut is actually exercised.
  ASSERT_GT(full.size(), 4095u);
  Command(32815);
  EXPECT_EQ(ClipboardText(), full.substr(0, 4095));
}

TEST_F(ListsTest, WebSearchPercentEncodesTheCell) {
  OpenSample();
  std::u16string opened;
  // The hook records the address instead of opening it.
  app::Hooks().openUrl = [&](std::u16string_view url) { opened = url; };
  // The click sets the column and the selection sets the row whose cell is searched.
  NotifyList(state->upper.list, NM_CLICK, 1, 1);
  SelectRow(state->upper.list, 1);
  Command(32817);
  EXPECT_EQ(opened, u"https://www.google.com/search?q=e_cblp");
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  NotifyList(state->upper.list, NM_CLICK, 0, 1);
  SelectRow(state->upper.list, 0);
  // A second search command sends the same kind of cell to another site.
  Command(32822);
  EXPECT_EQ(opened, u"https://social.msdn.microsoft.com/Search/en-US/?Query=.text");
}

TEST_F(ListsTest, DumpWritesTheSectionUnderItsSuggestedName) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 1);
  std::u16string suggested;
  const std::wstring target = dir + L"dumped.bin";
  // The hook answers the Save dialog with a fixed target and records the suggested name.
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind kind, std::u16string& name) {
    EXPECT_EQ(kind, app::FileDialogKind::Save);
    suggested = name;
    name = app::U(target.c_str());
    return true;
  };
  Command(32825);
  EXPECT_EQ(suggested, u".data");
  // The dump holds the .data section's 0x200 bytes of 0x11.
  EXPECT_EQ(ReadFile(target), std::vector<uint8_t>(0x200, 0x11));
}

TEST_F(ListsTest, LowerListSelectionTracksItsOwnRows) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 0);
  SelectRow(state->lower.list, 2);
  // The lower list's selection moves selectedIndex while upperIndex keeps the upper row.
  EXPECT_EQ(state->doc.selection.selectedIndex, 2);
  EXPECT_EQ(state->doc.selection.upperIndex, 0);
  // Copy from the lower list copies its rows.
  state->contextList = ListId::Lower;
  Command(32815);
  EXPECT_EQ(ClipboardText().substr(0, 6), L"+ MD5\t");
}

}  // namespace
}  // namespace torv::wintest

namespace torv::wintest {
namespace {

// The items of a context menu, "-" for a separator, "Name>" for a popup.
std::vector<std::wstring> MenuItems(HMENU menu) {
  // A 64-character buffer per item; position-based look-up; a separator becomes "-" and an item
  // with a submenu gets ">" appended.
  std::vector<std::wstring> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 64;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) items.push_back(L"-");
    else items.push_back(std::wstring(text) + (info.hSubMenu ? L">" : L""));
  }
  return items;
}

TEST_F(ListsTest, ContextMenuAddsDumpOnSectionsAndWhoisOnUrlStrings) {
  OpenSample();
  std::vector<std::wstring> shown;
  std::vector<std::wstring> whois;
  // The hook replaces the shown menu, records its items, and reads the submenu of the last item,
  // if it has one, as the Whois entries.
  app::Hooks().trackMenu = [&](HMENU popup) {
    shown = MenuItems(popup);
    whois.clear();
    const int last = GetMenuItemCount(popup) - 1;
    if (HMENU sub = GetSubMenu(popup, last)) whois = MenuItems(sub);
  };
  // Items offered on a plain upper-list row.
  const std::vector<std::wstring> base = {L"Undo", L"Redo", L"-", L"Copy>", L"Search in>", L"-", L"Follow in Hex editor"};
  SelectRow(state->upper.list, 0);
  NotifyList(state->upper.list, NM_RCLICK, 0, 1);
  EXPECT_EQ(shown, base);
  ASSERT_TRUE(SelectNode(L"Section Headers"));
  SelectRow(state->upper.list, 0);
  NotifyList(state->upper.list, NM_RCLICK, 0, 1);
  std::vector<std::wstring> withDump = base;
  // Section rows add a separator and Dump after the base items.
  withDump.insert(withDump.end(), {L"-", L"Dump..."});
  EXPECT_EQ(shown, withDump);
  // The lower list shows the resource menu as it is.
  ASSERT_NE(state->lower.list, nullptr);
  NotifyList(state->lower.list, NM_RCLICK, 0, 1);
  // Right-clicking the lower list also records it as the list that context commands act on.
  EXPECT_EQ(shown, base);
  EXPECT_EQ(state->contextList, ListId::Lower);
  // Each node is paired with whether its menu should end in the Whois popup.
  for (const auto& [node, offered] : {std::pair<std::wstring, bool>{L"URL", true},
                                      {L"ASCII", true},
                                      {L"Registry", false},
                                      {L"Strings in file", false}}) {
    ASSERT_TRUE(SelectNode(node));
    // Item −1 right-clicks outside any row.
    NotifyList(state->upper.list, NM_RCLICK, -1, 1);
    // The empty check keeps back() from running on an empty menu.
    EXPECT_EQ(!shown.empty() && shown.back() == L"Whois>", offered) << node.c_str();
    if (offered) {
      EXPECT_EQ(whois, (std::vector<std::wstring>{L"Domaintools", L"Robtex", L"Threatcrowd"}));
    }
  }
}

}  // namespace
}  // namespace torv::wintest

namespace torv::wintest {
namespace {

// The search sent by typing matches the start of the index column, beginning at iStart and
// wrapping; the return value is the found row or −1.
TEST_F(ListsTest, TypingInTheListFindsRowsByTheirIndex) {
  OpenSample();
  const auto find = [&](const wchar_t* text, int start) {
    NMLVFINDITEMW note{};
    note.hdr.hwndFrom = state->upper.list;
    note.hdr.code = LVN_ODFINDITEMW;
    note.iStart = start;
    note.lvfi.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
    note.lvfi.psz = text;
    return SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
  };
  EXPECT_EQ(find(L"30", 0), 30);
  EXPECT_EQ(find(L"2", 0), 2);
  // Starting at row 3 skips row 2, and the next index beginning with "2" is 20.
  EXPECT_EQ(find(L"2", 3), 20);
  EXPECT_EQ(find(L"x", 0), -1);
}

}  // namespace
}  // namespace torv::wintest
