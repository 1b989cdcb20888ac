// The load configuration in the window: the node adds its children to the
// tree control, each child shows its table, the marks are painted, and the
// two nodes that share one view number keep their own lists under a filter.
#include "tests/support/load_config_image.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

class LoadConfigWindowTest : public WindowTest {
 protected:
  // Builds one image whose load configuration points at a guard function table of two entries,
  // dynamic value relocations in .data and volatile metadata with two tables, then opens it. These
  // three blocks are what make the three child nodes appear. CreateWindowWith must run before
  // OpenPreset, and the assertion stops the test when opening built no upper list.
  void OpenCrafted() {
    test::LoadConfigImage lc(true, 0x140);
    lc.Field(0x90, 4, 0x10010500)                            // GuardFlags: stride 5
        .Pointer(0x80, 0x2400).Count(0x88, 2)               // guard function table
        .Place(0x2400, test::GuardEntries({0x1010, 0x1020}, 5, {1, 2}))
        .Field(0xE0, 4, 0x40).Field(0xE4, 2, 3)             // dynamic value relocations in .data
        .Place(test::kDataRva + 0x40, test::Words({1, 0}))
        .Pointer(0x100, 0x2500)                             // volatile metadata
        .Place(0x2500, test::Words({0x18, 0x00020001, 0x2600, 8, 0x2700, 8}))
        .Place(0x2600, test::Words({0x1000, 0x1008}))
        .Place(0x2700, test::Words({0x2000, 0x10}));
    path = WriteFile(dir + L"lc.exe", lc.Build());
    CreateWindowWith();
    OpenPreset(path);
    ASSERT_NE(state->upper.list, nullptr);
  }
  // Sends the custom-draw notification the list would send for sub-item 2 of one row. It returns
  // the text colour that the window's handler left in the structure, so a value's mark can be read
  // without painting anything.
  COLORREF ValueColour(int item) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = state->upper.list;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    draw.iSubItem = 2;
    SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
    return draw.clrText;
  }
  std::wstring path;
};

TEST_F(LoadConfigWindowTest, ChildNodesAppearAndShowTheirTables) {
  OpenCrafted();
  // The child nodes are added only when the load configuration node is first selected, so before
  // that the guard node is not in the tree.
  EXPECT_EQ(FindTreeItem(state->tree, L"Guard Function (GFIDS)"), nullptr);
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_LOAD_CONFIG"));
  EXPECT_EQ(state->doc.nodeId, 0x111);
  EXPECT_EQ(ListCell(state->upper.list, 24, 1), L"GuardFlags");
  EXPECT_EQ(ListCell(state->upper.list, 24, 2), L"10010500");
  EXPECT_EQ(ValueColour(1), COLORREF{0x787878});  // TimeDateStamp 0
  for (const wchar_t* label : {L"Guard Function (GFIDS)", L"Dynamic Value Reloc Table", L"Volatile Metadata"})
    EXPECT_NE(FindTreeItem(state->tree, label), nullptr) << label;
  // Every document node has exactly one tree-control item, so a child added twice or missed shows
  // here as a count mismatch.
  EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(state->tree)), state->doc.tree.Count());

  ASSERT_TRUE(SelectNode(L"Guard Function (GFIDS)"));
  ASSERT_EQ(ListCount(state->upper.list), 2);
  // Row 1 is the second guard entry: the RVA 0x1020 is shown added to 0x140000000 as a
  // sixteen-digit address.
  EXPECT_EQ(ListCell(state->upper.list, 1, 1), L"0000000140001020");
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"2");

  ASSERT_TRUE(SelectNode(L"Volatile Metadata"));
  // Selecting Volatile Metadata adds a child of its own, the info table, which must exist before
  // it can be selected.
  ASSERT_NE(FindTreeItem(state->tree, L"Volatile Info Table"), nullptr);
  ASSERT_TRUE(SelectNode(L"Volatile Info Table"));
  ASSERT_EQ(ListCount(state->upper.list), 1);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"0000000140002000");
  // The single range runs from 0x2000 to 0x2010, which is the start plus the size 0x10 placed at
  // 0x2700.
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"0000000140002010");
}

TEST_F(LoadConfigWindowTest, TheTwoViewsOfOneNumberKeepTheirRowsUnderAFilter) {
  OpenCrafted();
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_LOAD_CONFIG"));
  ASSERT_TRUE(SelectNode(L"Dynamic Value Reloc Table"));
  EXPECT_EQ(state->doc.nodeId, 0x119);
  // Pump lets the window handle the filter box change before the rows are counted.
  SetWindowTextW(state->upper.filter, L"Version");
  Pump();
  ASSERT_EQ(ListCount(state->upper.list), 1);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"Version");
  ASSERT_TRUE(SelectNode(L"Volatile Metadata"));
  // Both nodes report the same node id, yet the list shows the metadata's own rows. The "Version"
  // filter is still in the box and is applied to this node's table.
  EXPECT_EQ(state->doc.nodeId, 0x119);
  ASSERT_EQ(ListCount(state->upper.list), 2);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"Min Version");
  SetWindowTextW(state->upper.filter, L"");
  Pump();
  // Clearing the filter brings back all seven metadata rows, with the info table size last.
  EXPECT_EQ(ListCount(state->upper.list), 7);
  EXPECT_EQ(ListCell(state->upper.list, 6, 1), L"VolatileRangeInfoTableSize");
}

}  // namespace
}  // namespace torv::wintest
