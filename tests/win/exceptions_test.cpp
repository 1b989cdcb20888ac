// The exception view in the window: the function table in the upper list,
// the unwind codes of the selected function in the lower list, the red end
// address of an empty function, and a filtered upper list that still details
// the entry the user picked.
#include "tests/support/unwind_builder.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

using test::CodeSlot;
using test::FilledSection;
using test::UnwindRecord;
using test::Words;

// Fixture that builds a PE32+ image with an exception directory, opens it in the window and
// selects the DIRECTORY_ENTRY_EXCEPTION node.
class ExceptionWindowTest : public WindowTest {
 protected:
  // The table at 0x2000 holds three entries of three words each (begin, end, unwind info), so the
  // directory size is 3 × 12 = 36 bytes. Going by the expected rows, the alloc slot's info 4 gives
  // 4 × 8 + 8 = 0x28 bytes, and the push slot's info 3 gives RBX. Record 1's trailer repeats entry
  // 0's three words as its chained entry.
  void OpenImage() {
    // Entry 0: push rbx, alloc 0x28, EHANDLER 0x1900. Entry 1: empty
    // function (end = begin) with a chained record. Entry 2: another
    // function sharing entry 0's record.
    const test::Bytes record0 =
        UnwindRecord{.flags = 1, .sizeOfProlog = 6, .slots = {CodeSlot(6, 2, 4), CodeSlot(2, 0, 3)}, .trailer = {0x1900}}.Build();
    const test::Bytes record1 = UnwindRecord{.flags = 4, .trailer = {0x1000, 0x1040, 0x3000}}.Build();
    const test::Bytes bytes = test::PeBuilder::Pe32Plus()
                                  .AddSection(FilledSection(".text", 0x60000020))
                                  .AddSection(FilledSection(".pdata", 0x40000040))
                                  .AddSection(FilledSection(".rdata", 0x40000040))
                                  .PlaceAt(0x2000, Words({0x1000, 0x1040, 0x3000, 0x1080, 0x1080, 0x3040, 0x10C0, 0x1100, 0x3000}))
                                  .PlaceAt(0x3000, record0)
                                  .PlaceAt(0x3040, record1)
                                  .Directory(3, 0x2000, 36)
                                  .Build();
    CreateWindowWith();
    OpenPreset(WriteFile(dir + L"unwind.exe", bytes));
    ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_EXCEPTION"));
  }
  // Reads a header caption through ListView_GetColumn into a 128-character buffer.
  std::wstring ColumnTitle(HWND list, int column) {
    wchar_t text[128] = {};
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT;
    info.pszText = text;
    info.cchTextMax = 128;
    ListView_GetColumn(list, column, &info);
    return text;
  }
  // Sends the item-and-subitem prepaint notification the list would send and returns the colour
  // the handler wrote back. If the handler sets nothing, the zero-initialised field reads as
  // black.
  COLORREF UpperTextColour(int item, int column) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = state->upper.list;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    draw.iSubItem = column;
    SendMessageW(main, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
    return draw.clrText;
  }
};

TEST_F(ExceptionWindowTest, FunctionTableAndTheUnwindCodesOfTheSelectedFunction) {
  OpenImage();
  // 0x10A is the node id of the exception directory.
  EXPECT_EQ(state->doc.nodeId, 0x10A);
  HWND upper = state->upper.list;
  EXPECT_EQ(ColumnTitle(upper, 1), L"BeginAddress - Section name");
  EXPECT_EQ(ColumnTitle(upper, 3), L"UnwindInfo - Section name");
  ASSERT_EQ(ListCount(upper), 3);
  EXPECT_EQ(ListCell(upper, 0, 1), L"1000  -  .text [RX] (First section)");
  // End minus begin is 0x1040 − 0x1000 = 0x40, shown in hex and in decimal (64).
  EXPECT_EQ(ListCell(upper, 0, 4), L"Function length: 40 (64)");
  // Entry 1 has end equal to begin, so its length cell stays empty.
  EXPECT_EQ(ListCell(upper, 1, 4), L"");
  // Only the empty function's EndAddress column is drawn red.
  EXPECT_EQ(UpperTextColour(1, 2), static_cast<COLORREF>(kRedMark));
  EXPECT_NE(UpperTextColour(0, 2), static_cast<COLORREF>(kRedMark));

  // The lower list is only built once a function row is selected.
  SelectRow(upper, 0);
  HWND lower = state->lower.list;
  ASSERT_NE(lower, nullptr);
  // Rows for record 0: the header fields, a label row, one row per unwind slot, then the handler
  // address from the trailer.
  const std::vector<std::vector<std::wstring>> want = {
      {L"Version", L"01", L""},
      {L"Flags", L"01", L" EHANDLER"},
      {L"SizeOfProlog", L"06", L""},
      {L"CountOfCodes", L"02", L""},
      {L"UnwindCode:", L"", L""},
      {L"    06", L"UWOP_ALLOC_SMALL, size=28", L".ALLOCSTACK 28h"},
      {L"    02", L"UWOP_PUSH_NONVOL, register=RBX", L".PUSHREG RBX"},
      {L"Handler", L"00001900", L""}};
  ASSERT_EQ(ListCount(lower), static_cast<int>(want.size()));
  // want is indexed from column 1, hence column − 1.
  for (size_t row = 0; row < want.size(); ++row)
    for (int column = 1; column <= 3; ++column)
      EXPECT_EQ(ListCell(lower, static_cast<int>(row), column), want[row][column - 1]) << row << "," << column;
}

// Of the three entries, only entry 1 has 0x1080 as its begin or end address.
TEST_F(ExceptionWindowTest, FilteredTableStillDetailsThePickedEntry) {
  OpenImage();
  SetWindowTextW(state->upper.filter, L"1080  -");
  Pump();
  ASSERT_EQ(ListCount(state->upper.list), 1);
  // Column 0 keeps the entry's own index, 1, although it is the only row shown.
  EXPECT_EQ(ListCell(state->upper.list, 0, 0), L"1");
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  const int rows = ListCount(state->lower.list);
  // Four header rows, the Chained label, then the chained entry's begin, end and unwind-info words
  // in rows 5 to 7.
  ASSERT_EQ(rows, 8);
  EXPECT_EQ(ListCell(state->lower.list, 4, 1), L"Chained:");
  EXPECT_EQ(ListCell(state->lower.list, 5, 1), L"   00001000");
  EXPECT_EQ(ListCell(state->lower.list, 7, 1), L"   00003000");
}

}  // namespace
}  // namespace torv::wintest
