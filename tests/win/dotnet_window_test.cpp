// The .NET nodes in the real window: the runtime header adds its sub-nodes to
// the tree control, the table nodes fill the upper list and a selected row its
// members below, and the vtable fixups list their slots.
#include <algorithm>
#include <string>

#include "tests/support/dotnet_builder.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

// Builds a .NET image with one row in table 0 and one in table 1, whose name fields are indices
// into the string heap, plus one vtable fixup of two slots. Rows are written as raw 16-bit fields,
// so the heap indices are cast to uint16_t.
test::Bytes SampleAssembly() {
  test::StringHeap strings;
  const auto module = static_cast<uint16_t>(strings.Add("sample.dll"));
  const auto object = static_cast<uint16_t>(strings.Add("Object"));
  const auto system = static_cast<uint16_t>(strings.Add("System"));
  test::TableStreamSpec tables;
  tables.rowCounts = {{0, 1}, {1, 1}};
  test::ByteWriter rows;
  rows.U16(0).U16(module).U16(1).U16(0).U16(0);
  rows.U16(0x0006).U16(object).U16(system);
  tables.rows = rows.Data();
  test::DotNetImageSpec spec;
  spec.metadata = test::BuildMetadata(test::StandardMetadata(tables, strings));
  test::ByteWriter fixups;
  // One fixup entry: its slots at kSlotsRva, a count of 2, and flags that the view shows as "64
  // bit". The two slot values below are therefore written as U64.
  fixups.U32(test::kSlotsRva).U16(2).U16(0x0002);
  spec.vtableFixups = fixups.Data();
  test::ByteWriter slots;
  slots.U64(0x06000001).U64(0x06000002);
  spec.slots = slots.Data();
  return test::BuildDotNetImage(spec);
}

class DotNetWindowTest : public WindowTest {
 protected:
  // Every test here starts with this helper. It creates the window and opens the sample written to
  // the temp folder.
  void OpenSample() {
    CreateWindowWith();
    OpenPreset(WriteFile(dir + L"sample.dll", SampleAssembly()));
    ASSERT_NE(state->upper.list, nullptr);
  }
};

TEST_F(DotNetWindowTest, DescriptorMetadataAndTableRows) {
  OpenSample();
  // MetaData is not in the tree control until the runtime header node is selected and adds its
  // sub-nodes.
  EXPECT_EQ(FindTreeItem(state->tree, L"MetaData"), nullptr);
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  EXPECT_EQ(state->doc.nodeId, 0x11F);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"cb");
  EXPECT_EQ(ListCell(state->upper.list, 3, 2), L"00001100");
  ASSERT_NE(FindTreeItem(state->tree, L"VTableFixups"), nullptr);
  ASSERT_TRUE(SelectNode(L"MetaData"));
  EXPECT_EQ(ListCell(state->upper.list, 10, 1), L"#~");
  EXPECT_EQ(ListCell(state->upper.list, 5, 2), L"v4.0.30319");
  // TypeRef(1) names a table with one row, and that row shows as "TypeRef 0".
  ASSERT_TRUE(SelectNode(L"TypeRef(1)"));
  EXPECT_EQ(state->doc.nodeId, 1);
  ASSERT_EQ(ListCount(state->upper.list), 1);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"TypeRef 0");
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"Object");
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  ASSERT_EQ(ListCount(state->lower.list), 3);
  EXPECT_EQ(ListCell(state->lower.list, 2, 1), L"Namespace");
  EXPECT_EQ(ListCell(state->lower.list, 2, 4), L"System");
  // After the sub-nodes were added, the tree control still has one item for each model node.
  EXPECT_EQ(static_cast<size_t>(TreeView_GetCount(state->tree)), state->doc.tree.Count());
}

TEST_F(DotNetWindowTest, VTableFixupSlots) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  ASSERT_TRUE(SelectNode(L"VTableFixups"));
  ASSERT_EQ(ListCount(state->upper.list), 1);
  EXPECT_EQ(ListCell(state->upper.list, 0, 4), L"64 bit");
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  ASSERT_EQ(ListCount(state->lower.list), 2);
  EXPECT_EQ(ListCell(state->lower.list, 1, 1), L"06000002");
}

TEST_F(DotNetWindowTest, DumpOfAFilteredRuntimeHeaderRowAndOfAStream) {
  OpenSample();
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  // The filter leaves a single visible row, so the menu and the dump must work from the store row
  // behind position 0.
  SetWindowTextW(state->upper.filter, L"MetaData");
  Pump();
  ASSERT_EQ(ListCount(state->upper.list), 1);
  SelectRow(state->upper.list, 0);
  bool dumpOffered = false;
  // trackMenu captures the popup instead of showing it. The test only checks that its last item
  // reads "Dump...".
  app::Hooks().trackMenu = [&](HMENU popup) {
    wchar_t text[64] = {};
    GetMenuStringW(popup, static_cast<UINT>(GetMenuItemCount(popup) - 1), text, 64, MF_BYPOSITION);
    dumpOffered = std::wstring(text) == L"Dump...";
  };
  NotifyList(state->upper.list, NM_RCLICK, 0, 1);
  EXPECT_TRUE(dumpOffered);  // row 3 although it stands at position 0

  std::u16string suggested;
  const std::wstring target = dir + L"metadata.bin";
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string& name) {
    suggested = name;
    name = app::U(target.c_str());
    return true;
  };
  // Command 32825 dumps the selected row. The file dialog hook records the suggested name and
  // sends the output to target.
  Command(32825);
  EXPECT_EQ(suggested, u"DotNetMetaData");
  const test::Bytes image = SampleAssembly();
  const uint32_t root = test::DotNetFileOffset(test::kMetadataRva);
  const std::vector<uint8_t> dumped = ReadFile(target);
  ASSERT_GT(dumped.size(), 16u);
  // The dump must equal the image bytes that start at the metadata root's file offset, over the
  // dump's whole length.
  EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), image.begin() + root));

  SetWindowTextW(state->upper.filter, L"");
  Pump();
  ASSERT_TRUE(SelectNode(L"MetaData"));
  SelectRow(state->upper.list, 11);  // #Strings
  Command(32825);
  EXPECT_EQ(suggested, u"#Strings");
  const std::vector<uint8_t> heap = ReadFile(target);
  ASSERT_GT(heap.size(), 8u);
  // "sample.dll", the first string added, is expected at bytes 1 to 10 of the dumped #Strings
  // heap.
  EXPECT_EQ(std::string(heap.begin() + 1, heap.begin() + 11), "sample.dll");
}

}  // namespace
}  // namespace torv::wintest
