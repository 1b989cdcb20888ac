// The import view in the real window: select an import library and read its
// functions in the lower list, with the system's own look-ups.
#include "tests/support/import_fixtures.h"
#include "tests/win/window_fixture.h"

namespace torv::wintest {
namespace {

test::Bytes ImportingExe() {
  const std::vector<test::ImportSpec> libs = {
      {"KERNEL32.dll", {{"CreateFileW", 0x00C2, {}}, {"?Run@Engine@@QAEXXZ", 0x0011, {}}}},
      {"no-such-library.dll", {{"Missing", 1, {}}}}};
  return test::PeBuilder::Pe32()
      .AddSection(test::FilledSection(".text", 0x60000020, 0xCC, 0x200))
      .AddSection(test::FilledSection(".rdata", 0x40000040, 0, 0x1000))
      .PlaceAt(0x2000, test::ImportTable(0x2000, false, libs))
      .Directory(1, 0x2000, 60)
      .Build();
}

class ImportsWindowTest : public WindowTest {};

TEST_F(ImportsWindowTest, SelectingALibraryShowsItsFunctions) {
  const std::wstring path = WriteFile(dir + L"imports.exe", ImportingExe());
  CreateWindowWith();
  OpenPreset(path);
  ASSERT_TRUE(SelectNode(L"DIRECTORY_ENTRY_IMPORT"));
  EXPECT_EQ(state->doc.nodeId, 0x108);
  ASSERT_EQ(ListCount(state->upper.list), 2);
  EXPECT_EQ(ListCell(state->upper.list, 0, 2), L"KERNEL32.dll");
  EXPECT_EQ(ListCell(state->upper.list, 1, 2), L"no-such-library.dll");
  // Found in the system folder: described from its version resource, not marked.
  EXPECT_FALSE(ListCell(state->upper.list, 0, 7).empty());
  EXPECT_FALSE(state->doc.marks.Find(state->doc.nodeId, 0, 2).has_value());
  EXPECT_EQ(state->doc.marks.Find(state->doc.nodeId, 1, 2), kOrangeMark);
  EXPECT_EQ(state->lower.list, nullptr);
  SelectRow(state->upper.list, 0);
  ASSERT_NE(state->lower.list, nullptr);
  ASSERT_EQ(ListCount(state->lower.list), 2);
  EXPECT_EQ(ListCell(state->lower.list, 0, 3), L"00C2");
  EXPECT_EQ(ListCell(state->lower.list, 0, 4), L"CreateFileW");
  EXPECT_EQ(ListCell(state->lower.list, 0, 5), L"");
  EXPECT_EQ(ListCell(state->lower.list, 1, 4), L"?Run@Engine@@QAEXXZ");
  // Undecorated by dbghelp from the system folder.
  EXPECT_NE(ListCell(state->lower.list, 1, 5).find(L"Engine::Run"), std::wstring::npos)
      << std::string(ListCell(state->lower.list, 1, 5).begin(), ListCell(state->lower.list, 1, 5).end());
  SelectRow(state->upper.list, 1);
  ASSERT_EQ(ListCount(state->lower.list), 1);
  EXPECT_EQ(ListCell(state->lower.list, 0, 4), L"Missing");
}

}  // namespace
}  // namespace torv::wintest
