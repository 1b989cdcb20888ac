// Resource type nodes, entry details and "Dump..." of a resource in the real
// window; the relocation and TLS lower lists.
#include "tests/support/resource_builder.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

// Sent straight to the window, not picked from the context menu.
constexpr int kDumpCommand = 32825;

test::Bytes Text(std::string_view s) { return test::Bytes(s.begin(), s.end()); }

class ResourceWindowTest : public WindowTest {
 protected:
  // Builds an image with an RT_GROUP_ICON entry, two RT_RCDATA entries in languages 0x409 and
  // 0x407, and an RT_MANIFEST entry, then opens it in a new window.
  void OpenResources() {
    test::Bytes icon = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x10, 0x10};
    // Begins with "MZ", so the entry is reported as "PE File". These 16 bytes plus the 300 below
    // make 316 bytes, shown as Size 0000013C.
    payload = {0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    // i * 7 wraps in uint8_t: i = 40 gives 280 - 256 = 24.
    for (int i = 0; i < 300; ++i) payload.push_back(static_cast<uint8_t>(i * 7));
    const std::wstring path = WriteFile(dir + L"resources.exe",
                                        test::ImageWithResources({
                                            {.typeId = 14, .nameId = 1, .data = icon},
                                            {.typeId = 10, .nameId = 0x65, .language = 0x409, .data = Text("hello")},
                                            {.typeId = 10, .nameId = 0x66, .language = 0x407, .data = payload},
                                            {.typeId = 24, .nameId = 1, .data = Text("<assembly manifestVersion=\"1.0\"/>")},
                                        }));
    CreateWindowWith();
    OpenPreset(path);
  }
  test::Bytes payload;
};

TEST_F(ResourceWindowTest, TypeNodeEntryDetailAndDumpedBytes) {
  OpenResources();
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_RESOURCE"));
  ASSERT_NE(FindTreeItem(state->tree, L"2) RT_RCDATA"), nullptr);
  ASSERT_NE(FindTreeItem(state->tree, L"AppManifest"), nullptr);
  ASSERT_TRUE(SelectNode(L"2) RT_RCDATA"));
  // Row 0 is entry 0x65 ("hello", a "Text string") and row 1 is entry 0x66, the payload.
  ASSERT_EQ(ListCount(state->upper.list), 2);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"0065");
  EXPECT_EQ(ListCell(state->upper.list, 0, 3), L"Text string");
  EXPECT_EQ(ListCell(state->upper.list, 1, 3), L"PE File");

  SelectRow(state->upper.list, 1);
  EXPECT_EQ(state->doc.nodeId, 0x121);
  ASSERT_NE(state->lower.list, nullptr);
  EXPECT_EQ(ListCell(state->lower.list, 1, 2), L"0000013C");  // Size
  EXPECT_EQ(ListCell(state->lower.list, 5, 2), L"German, Germany");
  // The first ten payload bytes, as spaced hex.
  EXPECT_EQ(ListCell(state->lower.list, 8, 2), L"4D 5A 90 00 03 00 00 00 04 00");

  std::u16string suggested;
  const std::wstring target = dir + L"resource.bin";
  // Records the name suggested for the saved file and redirects the save to `target`. Returning
  // true accepts the dialog.
  app::Hooks().fileDialog = [&](HWND, app::FileDialogKind, std::u16string& name) {
    suggested = name;
    name = app::U(target.c_str());
    return true;
  };
  Command(kDumpCommand);
  EXPECT_EQ(suggested, u"Resource 1");
  // The dumped file holds the whole payload, all 316 bytes.
  EXPECT_EQ(ReadFile(target), payload);

  // The language of the other entry, as the system's locale data names it.
  SelectRow(state->upper.list, 0);
  EXPECT_EQ(ListCell(state->lower.list, 5, 2), L"English, United States");
}

// Reads each item by position. Separators become "-", so the last item can be compared with
// "Dump...".
std::vector<std::wstring> MenuItems(HMENU menu) {
  std::vector<std::wstring> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    items.push_back(info.fType & MFT_SEPARATOR ? L"-" : text);
  }
  return items;
}

// "Dump..." is offered on an entry whose bytes lie in the file, not on one
// whose data lies outside it.
TEST_F(ResourceWindowTest, DumpIsOfferedWhereTheEntryHasBytes) {
  // Both builders get the same entries and the same section RVA, so `built` tells where the second
  // entry's data record lies in the image.
  test::Bytes image = test::ImageWithResources({{.typeId = 10, .nameId = 1, .data = Text("inside")},
                                                {.typeId = 10, .nameId = 2, .data = Text("outside")}});
  const auto built = test::BuildResources({{.typeId = 10, .nameId = 1, .data = Text("inside")},
                                           {.typeId = 10, .nameId = 2, .data = Text("outside")}},
                                          test::kResourceSectionRva);
  // The resource section's raw data is taken to start at file offset 0x200. The data record's
  // first field is the data's RVA, which is set to 0x7FFF0000, beyond the end of the file.
  constexpr uint32_t kSectionFileOffset = 0x200;
  test::Put32(image, kSectionFileOffset + built.dataEntries[1], 0x7FFF0000);
  const std::wstring path = WriteFile(dir + L"outside.exe", image);
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_RESOURCE"));
  ASSERT_TRUE(SelectNode(L"1) RT_RCDATA"));
  std::vector<std::wstring> shown;
  app::Hooks().trackMenu = [&](HMENU popup) { shown = MenuItems(popup); };
  // Row 0's context menu must end with "Dump..." and row 1's must not. The right click goes to
  // column 1.
  for (const auto& [row, offered] : {std::pair<int, bool>{0, true}, {1, false}}) {
    SelectRow(state->upper.list, row);
    NotifyList(state->upper.list, NM_RCLICK, row, 1);
    EXPECT_EQ(!shown.empty() && shown.back() == L"Dump...", offered) << row;
  }
}

TEST_F(ResourceWindowTest, ManifestNodeShowsItsVersion) {
  OpenResources();
  ASSERT_TRUE(SelectNode(L"AppManifest"));
  EXPECT_EQ(state->doc.nodeId, 0x122);
  EXPECT_EQ(ListCell(state->upper.list, 0, 1), L"ManifestVersion");
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"1.0");
}

TEST_F(ResourceWindowTest, RelocationBlockDetailInTheLowerList) {
  test::Bytes blocks;
  test::Put32(blocks, 0, 0x1000);
  test::Put32(blocks, 4, 12);
  // First block: page 0x1000, 12 bytes, that is an 8-byte header plus two entries. 0x31A4 is type
  // 3 at offset 0x1A4, and 0x0000 is type 0, padding.
  test::Put16(blocks, 8, 0x31A4);
  test::Put16(blocks, 10, 0x0000);
  test::Put32(blocks, 12, 0x2000);
  test::Put32(blocks, 16, 10);
  // Second block: page 0x2000, 10 bytes, header plus one entry. 0xA010 is type 10 (DIR64) at
  // offset 0x010. The blocks total the 22 bytes given to directory 5.
  test::Put16(blocks, 20, 0xA010);
  test::SectionSpec reloc{".reloc"};
  // Initialised data, discardable, readable.
  reloc.characteristics = 0x42000040;
  reloc.data = blocks;
  const std::wstring path = WriteFile(
      dir + L"reloc.exe", test::PeBuilder::Pe32().AddSection(reloc).Directory(5, 0x1000, 22).Build());
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_BASERELOC"));
  ASSERT_EQ(ListCount(state->upper.list), 2);
  // Row 1 is the second block, with its single entry.
  EXPECT_EQ(ListCell(state->upper.list, 1, 3), L"1");
  SelectRow(state->upper.list, 1);
  ASSERT_NE(state->lower.list, nullptr);
  ASSERT_EQ(ListCount(state->lower.list), 1);
  // The offset is the low 12 bits of 0xA010, written as three hex digits.
  EXPECT_EQ(ListCell(state->lower.list, 0, 1), L"010");
  EXPECT_EQ(ListCell(state->lower.list, 0, 3), L"DIR64");
}

}  // namespace
}  // namespace torv::wintest
