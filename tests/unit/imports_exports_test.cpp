// Import, IAT, bound-import, delay-import and export views on crafted images,
// with a folder of crafted "system" libraries standing in for the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/common/library_file.h"
#include "platform/common/pe_readers.h"
#include "platform/lookups.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/pe_builder.h"
#include "views/directories/import_common.h"

namespace torv {
namespace {

using test::Bytes;
using test::FilledSection;
using test::ImportSpec;
using test::PeBuilder;

// The fixtures lay out their tables for this RVA and PlaceAt writes them there, so the same value
// must go to both.
constexpr uint32_t kTables = 0x2000;  // .rdata: where the tables go
// Only the PE32+ images move their base here; it shows up in 64-bit addresses such as the
// delay-import IAT.
constexpr uint64_t kImageBase = 0x140000000;

// A folder with kernel32.dll (exports Five at ordinal 5, version text
// "Kernel Library") and ntoskrnl.exe, used as the only system folder.
class SystemFolder : public ::testing::Test {
 protected:
  // Runs once for the suite and writes the crafted libraries into a per-process temp folder.
  // KERNEL32.dll is saved in mixed case so look-ups can be checked case-insensitively, and
  // noversion.dll is a DLL with no version text.
  static void SetUpTestSuite() {
    folder_ = test::ProcessTempPath() / "torv-test-system";
    std::filesystem::create_directories(folder_);
    Write("KERNEL32.dll", test::SystemDll({"One", "Two", "Three", "Four", "Five"}, 1, u"Kernel Library"));
    Write("ntoskrnl.exe", test::SystemDll({"KeBugCheck"}, 1, u"NT Kernel"));
    Write("noversion.dll", PeBuilder::Pe32Plus().Dll().AddSection(FilledSection(".text")).Build());
  }
  // Each test makes this folder the only system folder, and TearDown empties the list again so
  // later tests do not inherit it.
  void SetUp() override { platform::SetSystemDirectories({Utf8ToUtf16(folder_.string())}); }
  void TearDown() override { platform::SetSystemDirectories({}); }

  static void Write(const std::string& name, const Bytes& bytes) {
    // Truncates any earlier file of the same name, so a rerun rewrites the libraries in full.
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static std::filesystem::path folder_;
};
std::filesystem::path SystemFolder::folder_;

PeBuilder Image(bool is64) {
  // Every image gets the same three sections; the PE32+ variant also takes kImageBase.
  PeBuilder b = is64 ? PeBuilder::Pe32Plus().ImageBase(kImageBase) : PeBuilder::Pe32();
  b.AddSection(FilledSection(".text", 0x60000020, 0xCC, 0x200))
      .AddSection(FilledSection(".rdata", 0x40000040, 0, 0x2000))
      .AddSection(FilledSection(".data", 0xC0000040, 0, 0x200));
  return b;
}

// Loads a copy of the bytes under a path; the export tests compare this path's file name with the
// export directory's DLL name.
Document Open(const Bytes& bytes, std::u16string path = u"/tmp/test.dll") {
  Document doc;
  LoadDocument(doc, std::move(path), Bytes(bytes));
  return doc;
}

void Select(Document& doc, std::u16string_view label) {
  const int node = FindNode(doc, label);
  // ASSERT in a void helper returns only from the helper, so the calling test carries on after a
  // failure here.
  ASSERT_GE(node, 0) << Utf16ToUtf8(label);
  SelectNode(doc, node);
}

void SelectRow(Document& doc, int32_t index) {
  // A negative position means no visible row carries that index.
  const int64_t position = doc.upper.PositionOfIndex(index);
  ASSERT_GE(position, 0);
  SelectUpperRow(doc, position);
}

// Returns the nth visible row with the given index, because several rows can share one index in
// the delay and bound lists. nth is decremented only on matching rows, so nth 1 skips the first
// match. "<no row>" makes a missing row fail equality checks visibly.
std::u16string Cell(const ResultList& list, int32_t index, size_t column, size_t nth = 0) {
  for (size_t p = 0; p < list.VisibleCount(); ++p)
    if (list.IndexAt(p) == index && nth-- == 0) return list.CellText(p, column);
  return u"<no row>";
}

std::vector<std::u16string> Column(const ResultList& list, size_t column) {
  std::vector<std::u16string> texts;
  for (size_t p = 0; p < list.VisibleCount(); ++p) texts.push_back(list.CellText(p, column));
  return texts;
}

// Marks are looked up on the current node, so this is only meaningful after Select.
std::optional<Colour> Mark(const Document& doc, int32_t row, int32_t column) { return doc.marks.Find(doc.nodeId, row, column); }

// The description of a found library: our own version reader's text; on
// Windows the version API answers, and Wine answers for a file with a system
// library's name from its own built-in copy, so only its presence is checked.
void ExpectDescription(const std::u16string& got, const std::u16string& want) {
#ifdef _WIN32
  EXPECT_FALSE(got.empty());
  (void)want;
#else
  EXPECT_EQ(got, want);
#endif
}

std::vector<std::u16string> Titles(const ResultList& list) {
  std::vector<std::u16string> titles;
  for (const auto& c : list.Columns()) titles.push_back(c.title);
  return titles;
}

// ---- imports -------------------------------------------------------------------

ImportSpec Kernel32() {
  // Four imports: a name with hint 0xC2, ordinal 5 (named Five in the crafted kernel32), ordinal 7
  // (absent from it) and a decorated name that demangles to Engine::Run.
  return {"KERNEL32.dll",
          {{"CreateFileW", 0x00C2, {}}, {"", 0, 5}, {"", 0, 7}, {"?Run@Engine@@QEAAXXZ", 0x0011, {}}}};
}

Bytes ImportImage(bool is64, const std::vector<ImportSpec>& libraries) {
  const Bytes table = test::ImportTable(kTables, is64, libraries);
  // The import directory (index 1) counts 20-byte descriptors plus the zero terminator, so two
  // libraries give 60 bytes.
  return Image(is64).PlaceAt(kTables, table).Directory(1, kTables, 20 * static_cast<uint32_t>(libraries.size() + 1)).Build();
}

TEST_F(SystemFolder, ImportDescriptorsWithDescriptionsAndMarks) {
  // Five descriptors in order: the real KERNEL32.dll, a name without extension, an .exe, a name
  // absent from the folder and a library with no version text.
  Document doc = Open(ImportImage(true, {Kernel32(), {"KERNEL32", {{"A", 0, {}}}}, {"evil.exe", {{"A", 0, {}}}},
                                         {"missing.dll", {{"A", 0, {}}}}, {"noversion.dll", {{"A", 0, {}}}}}));
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  EXPECT_EQ(doc.nodeId, 0x108);
  EXPECT_EQ(Titles(doc.upper), (std::vector<std::u16string>{u"Indx", u"Name RVA", u"Name", u"OriginalFirstThunk",
                                                            u"TimeDate Stamp", u"ForwarderChain", u"FirstThunk",
                                                            u"Description (Read from file)"}));
  ASSERT_EQ(doc.upper.VisibleCount(), 5u);
  EXPECT_EQ(Cell(doc.upper, 0, 2), u"KERNEL32.dll");
  ExpectDescription(Cell(doc.upper, 0, 7), u"Kernel Library");  // found case-insensitively
  // A found library leaves its Name cell unmarked.
  EXPECT_FALSE(Mark(doc, 0, 2));
  struct Case {
    int32_t row;
    bool orange;
    std::u16string description;
  } cases[] = {{1, true, u""},    // no ".": no look-up
               {2, true, u""},    // not ".dll", and not found
               {3, true, u""},    // not found
               {4, false, u""}};  // found, but no version resource
  // Orange marks the Name cell (column 2) of each name that is not found. noversion.dll is found
  // and so stays unmarked, but its description is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(Mark(doc, c.row, 2).has_value(), c.orange) << c.row;
    EXPECT_EQ(Cell(doc.upper, c.row, 7), c.description) << c.row;
  }
}

TEST_F(SystemFolder, ImportFunctionsPe32PlusAndPe32) {
  for (bool is64 : {true, false}) {
    SCOPED_TRACE(is64 ? "PE32+" : "PE32");
    Document doc = Open(ImportImage(is64, {Kernel32()}));
    Select(doc, u"DIRECTORY_ENTRY_IMPORT");
    SelectRow(doc, 0);
    ASSERT_TRUE(doc.lowerExists);
    EXPECT_EQ(Titles(doc.lower),
              (std::vector<std::u16string>{u"Indx", u"OFT", u"FT", u"Hint", u"Name", u"Demangled name", u"Ordinal"}));
    ASSERT_EQ(doc.lower.VisibleCount(), 4u);
    // The hint shows as four hex digits.
    EXPECT_EQ(Cell(doc.lower, 0, 3), u"00C2");
    EXPECT_EQ(Cell(doc.lower, 0, 4), u"CreateFileW");
    EXPECT_EQ(Cell(doc.lower, 0, 5), u"");  // not decorated: no demangled text
    EXPECT_EQ(Cell(doc.lower, 0, 6), u"");
    const std::u16string five = is64 ? u"0000000000000005" : u"00000005";
    const std::u16string seven = is64 ? u"0000000000000007" : u"00000007";
    // The ordinal cell shows the whole thunk in the file's width, 16 digits for PE32+ and 8 for
    // PE32, with the export name appended when the system library has one.
    EXPECT_EQ(Cell(doc.lower, 1, 6), five + u" (Five)");  // named by the system library's export table
    EXPECT_EQ(Cell(doc.lower, 2, 6), seven);              // the library has no ordinal 7
    // Ordinal imports have no hint, name or demangled name.
    for (size_t column : {3, 4, 5}) EXPECT_EQ(Cell(doc.lower, 1, column), u"N/A");
    EXPECT_EQ(Cell(doc.lower, 3, 4), u"?Run@Engine@@QEAAXXZ");
    EXPECT_NE(Cell(doc.lower, 3, 5).find(u"Engine::Run"), std::u16string::npos) << Utf16ToUtf8(Cell(doc.lower, 3, 5));
    // OFT and FT show the thunk in the file's width.
    EXPECT_EQ(Cell(doc.lower, 1, 1).size(), is64 ? 16u : 8u);
    // The fixture writes equal values into both thunk arrays, so OFT and FT cells match.
    EXPECT_EQ(Cell(doc.lower, 1, 1), Cell(doc.lower, 1, 2));
  }
}

TEST_F(SystemFolder, IatNodeShowsTheImportDescriptors) {
  const Bytes table = test::ImportTable(kTables, false, {Kernel32()});
  // Directory 1 holds one descriptor plus the terminator (40 bytes). Directory 12 gives the IAT
  // node, which lists the same import descriptors.
  Document doc = Open(Image(false).PlaceAt(kTables, table).Directory(1, kTables, 40).Directory(12, 0x3000, 0x10).Build());
  Select(doc, u"DIRECTORY_ENTRY_IAT");
  EXPECT_EQ(doc.nodeId, 0x11D);
  EXPECT_EQ(Cell(doc.upper, 0, 2), u"KERNEL32.dll");
  SelectRow(doc, 0);
  EXPECT_EQ(doc.lower.VisibleCount(), 4u);
}

TEST_F(SystemFolder, NoOriginalFirstThunkNamesFromTheFirstThunk) {
  ImportSpec spec = Kernel32();
  // Without an OFT the names are read from the FirstThunk array, and the OFT column shows N/A.
  spec.withOriginalFirstThunk = false;
  Document doc = Open(ImportImage(false, {spec}));
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  SelectRow(doc, 0);
  ASSERT_EQ(doc.lower.VisibleCount(), 4u);
  EXPECT_EQ(Cell(doc.lower, 0, 1), u"N/A");
  EXPECT_EQ(Cell(doc.lower, 0, 4), u"CreateFileW");
}

TEST_F(SystemFolder, FirstDescriptorWithoutFirstThunkShowsNoRows) {
  Bytes table = test::ImportTable(kTables, false, {Kernel32()});
  // Offset 16 of an import descriptor is FirstThunk; zeroing it in the first descriptor ends the
  // list before any row, while the eight column headers remain.
  test::Put32(table, 16, 0);
  Document doc = Open(Image(false).PlaceAt(kTables, table).Directory(1, kTables, 40).Build());
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  EXPECT_EQ(doc.upper.Columns().size(), 8u);
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST_F(SystemFolder, DriverImportsFromAnExeWithoutOrange) {
  const std::vector<ImportSpec> libs = {{"ntoskrnl.exe", {{"KeBugCheck", 0, {}}}}};
  struct Case {
    bool driver;
    bool orange;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    PeBuilder b = Image(true);
    // Subsystem 1 makes the image a driver. A driver importing ntoskrnl.exe gets no orange mark,
    // an ordinary image does, and the description is read in both cases.
    if (c.driver) b.Subsystem(1);
    Document doc = Open(b.PlaceAt(kTables, test::ImportTable(kTables, true, libs)).Directory(1, kTables, 40).Build());
    ASSERT_EQ(doc.image.isDriver, c.driver);
    Select(doc, u"DIRECTORY_ENTRY_IMPORT");
    EXPECT_EQ(Mark(doc, 0, 2).has_value(), c.orange) << c.driver;
    ExpectDescription(Cell(doc.upper, 0, 7), u"NT Kernel");
  }
}

// Names that are not plain file names are never looked up, even where a
// file of that name would be reachable.
TEST_F(SystemFolder, UnsafeLibraryNamesAreNotFound) {
  const std::u16string folder = Utf8ToUtf16(folder_.string());
  // The names cover parent paths, an absolute path, a drive-relative name, a UNC path, wildcards,
  // a control character, device names with and without an extension, and a 304-character name.
  const std::u16string unsafe[] = {u"../torv-test-system/KERNEL32.dll",
                                   u"..\\KERNEL32.dll",
                                   folder + u"/KERNEL32.dll",
                                   u"C:KERNEL32.dll",
                                   u"\\\\server\\share\\KERNEL32.dll",
                                   u"KERNEL3?.dll",
                                   u"KERNEL*.dll",
                                   u"KERNEL32.dll\x01",
                                   u"..",
                                   u"NUL",
                                   u"con.dll",
                                   u"COM1.dll",
                                   u"CONIN$",
                                   std::u16string(300, u'a') + u".dll"};
  for (const auto& name : unsafe) {
    EXPECT_FALSE(platform::IsPlainFileName(name)) << Utf16ToUtf8(name);
    EXPECT_FALSE(platform::FindSystemDll(name)) << Utf16ToUtf8(name);
  }
  // A plain name is still found regardless of case.
  EXPECT_TRUE(platform::FindSystemDll(u"kernel32.DLL"));
  // COM10 and console are not device names, and spaces are allowed.
  for (const auto* plain : {u"kernel32.dll", u"COM10.dll", u"console.dll", u"a b.dll"})
    EXPECT_TRUE(platform::IsPlainFileName(plain)) << Utf16ToUtf8(plain);
  // Refused names in the import view get an orange Name mark and no description, exactly like
  // names that are not found.
  Document doc = Open(ImportImage(false, {{"..\\KERNEL32.dll", {{"A", 0, {}}}}, {"sub/KERNEL32.dll", {{"A", 0, {}}}}}));
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  for (int32_t row : {0, 1}) {
    EXPECT_EQ(Mark(doc, row, 2), kOrangeMark);
    EXPECT_EQ(Cell(doc.upper, row, 7), u"");
  }
}

TEST(ImportFunctions, HighByteEndsANameInTheImportListOnly) {
  // The \xE9 byte lies above 0x7F. The import list's name read stops at it, giving "Caf", while
  // the delay-import list keeps it as U+00E9.
  const std::vector<ImportSpec> libs = {{"x.dll", {{"Caf\xE9Name", 1, {}}}}};
  Document doc = Open(ImportImage(false, libs));
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  SelectRow(doc, 0);
  EXPECT_EQ(Cell(doc.lower, 0, 4), u"Caf");
  const Bytes delay = test::DelayImportTable(kTables, false, true, 0x400000, libs);
  // Directory 13 is the delay-import table; 64 bytes cover one 32-byte descriptor and the
  // terminator.
  Document delayed = Open(Image(false).PlaceAt(kTables, delay).Directory(13, kTables, 64).Build());
  Select(delayed, u"DIRECTORY_ENTRY_DELAY_IMPORT");
  SelectRow(delayed, 0);
  EXPECT_EQ(Cell(delayed.lower, 0, 3), u"Caf\u00E9Name");
}

TEST(ImportFunctions, HostileThunkArrayEndsAtTheEndOfTheFile) {
  // A descriptor whose thunks run to the end of the data: every thunk is a
  // hint/name RVA, none is 0. The walk ends where the buffer does.
  Bytes table = test::ImportTable(kTables, false, {{"x.dll", {{"A", 0, {}}}}});
  Bytes bytes = Image(false).PlaceAt(kTables, table).Directory(1, kTables, 40).Build();
  test::PeBuilder probe = Image(false);
  // Offset 16 of the descriptor holds its FirstThunk RVA; probe is a second builder with the same
  // layout, used only to turn RVAs into file offsets.
  const uint32_t ft = test::Get32(table, 16);
  const uint32_t at = probe.RvaToFileOffset(ft);
  // Every 4-byte slot from the first thunk to the end of the file gets the first thunk's value, so
  // no zero terminator exists.
  for (uint32_t o = at; o + 4 <= bytes.size(); o += 4) test::Put32(bytes, o, test::Get32(bytes, at));
  test::Put32(bytes, probe.RvaToFileOffset(kTables), 0);  // no OFT: names come from the FT
  Document doc = Open(bytes);
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  SelectRow(doc, 0);
  EXPECT_GT(doc.lower.VisibleCount(), 1u);
  // The upper bound is one row per 4-byte slot from the thunk array to the padded end of the
  // image.
  EXPECT_LE(doc.lower.VisibleCount(), (doc.image.PaddedSize() - at) / 4);
}

// ---- delay imports -------------------------------------------------------------

TEST_F(SystemFolder, DelayImportsRvaAndAddressForm) {
  struct Case {
    bool is64;
    bool rvaForm;
    std::u16string attributes, handle;
    std::u16string oftPrefix;
  };
  const Case cases[] = {
      {true, true, u"1", u"", u"0000000140"},  // PE32+ RVA form: field + image base, 16 digits
      {false, true, u"1", u"", u""},           // PE32 RVA form: low 32 bits of field + image base
      {true, false, u"0", u"", u""},           // address form: the plain field
      {false, false, u"0", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.is64 ? "PE32+" : "PE32") + (c.rvaForm ? " rva form" : " address form"));
    // The expected IAT below adds this base to the raw field in RVA form.
    const uint64_t base = c.is64 ? kImageBase : 0x400000;
    const Bytes table = test::DelayImportTable(kTables, c.is64, c.rvaForm, base, {Kernel32()});
    Document doc = Open(Image(c.is64).PlaceAt(kTables, table).Directory(13, kTables, 64).Build());
    Select(doc, u"DIRECTORY_ENTRY_DELAY_IMPORT");
    EXPECT_EQ(doc.nodeId, 0x11E);
    ASSERT_EQ(doc.upper.VisibleCount(), 1u);
    EXPECT_EQ(Cell(doc.upper, 0, 1), c.attributes);
    EXPECT_EQ(Cell(doc.upper, 0, 3), u"KERNEL32.dll");
    ExpectDescription(Cell(doc.upper, 0, 10), u"Kernel Library");
    // Offset 12 of a delay descriptor holds the IAT field.
    const uint32_t iatField = test::Get32(table, 12);
    std::u16string iat;
    // Address form shows the raw field. RVA form adds the base: for PE32+, a field of 0x2000 with
    // base 0x140000000 shows 0000000140002000, and for PE32 the minimal hex of the 32-bit sum is
    // shown.
    if (!c.rvaForm) iat = HexMin(iatField);
    else if (c.is64) iat = Hex16(iatField + base);
    else iat = HexMin(static_cast<uint32_t>(iatField + base));
    EXPECT_EQ(Cell(doc.upper, 0, 5), iat);
    EXPECT_EQ(Cell(doc.upper, 0, 7), u"0");  // Bound IAT 0 stays a plain 0
    SelectRow(doc, 0);
    EXPECT_EQ(Titles(doc.lower),
              (std::vector<std::u16string>{u"Indx", u"OFT", u"Hint", u"Name", u"Demangled name", u"Ordinal"}));
    ASSERT_EQ(doc.lower.VisibleCount(), 4u);
    // Ordinal rows show N/A as their name.
    EXPECT_EQ(Column(doc.lower, 3), (std::vector<std::u16string>{u"CreateFileW", u"N/A", u"N/A", u"?Run@Engine@@QEAAXXZ"}));
    // CellText takes positions, so positions 1 and 2 are the ordinal rows; here the ordinal keeps
    // 8 digits even for PE32+, unlike the import list.
    EXPECT_EQ(doc.lower.CellText(1, 5), u"00000005 (Five)");
    EXPECT_EQ(doc.lower.CellText(2, 5), u"00000007");
    EXPECT_NE(doc.lower.CellText(3, 4).find(u"Engine::Run"), std::u16string::npos);
    for (size_t p = 0; p < doc.lower.VisibleCount(); ++p) EXPECT_EQ(doc.lower.IndexAt(p), 0);
  }
}

// ---- bound imports ---------------------------------------------------------------

TEST_F(SystemFolder, BoundImportsWithForwarderReferences) {
  const uint32_t future = 0xF0000000;  // year 2097
  // Two descriptors: KERNEL32 with two forwarder references and USER32 with none.
  const Bytes table = test::BoundImportTable({{"KERNEL32.dll", 0x5C7E4DD5, {{"NTDLL.DLL", 0x5C7E4DD5}, {"KERNELBASE.dll", 0}}},
                                               {"USER32.dll", future, {}}});
  PeBuilder b = Image(false);
  const uint32_t offset = 0x3C0;  // in the header area, after the section table
  // Directory 11 points into the header bytes, so the table is copied into the built file instead
  // of being placed in a section.
  Bytes bytes = b.Directory(11, offset, static_cast<uint32_t>(table.size())).Build();
  std::copy(table.begin(), table.end(), bytes.begin() + offset);
  Document doc = Open(bytes);
  Select(doc, u"DIRECTORY_ENTRY_BOUND_IMPORT");
  EXPECT_EQ(doc.nodeId, 0x11C);
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  EXPECT_EQ(Cell(doc.upper, 0, 2), u"KERNEL32.dll");
  // Column 3 shows the forwarder reference count, 2, as four hex digits.
  EXPECT_EQ(Cell(doc.upper, 0, 3), u"0002");
  ExpectDescription(Cell(doc.upper, 0, 6), u"Kernel Library");
  EXPECT_EQ(Cell(doc.upper, 1, 2), u"USER32.dll");  // the next descriptor lies 24 bytes on
  EXPECT_EQ(Mark(doc, 1, 2), kOrangeMark);          // not in the system folder
  EXPECT_EQ(Mark(doc, 1, 4), kOrangeMark);          // a stamp in the future
  EXPECT_EQ(Mark(doc, 1, 5), kOrangeMark);
  EXPECT_NE(Cell(doc.upper, 1, 5).find(u"(-)"), std::u16string::npos) << Utf16ToUtf8(Cell(doc.upper, 1, 5));
  EXPECT_FALSE(Mark(doc, 0, 4));
  SelectRow(doc, 0);
  ASSERT_TRUE(doc.lowerExists);
  ASSERT_EQ(doc.lower.VisibleCount(), 2u);
  EXPECT_EQ(Column(doc.lower, 2), (std::vector<std::u16string>{u"NTDLL.DLL", u"KERNELBASE.dll"}));
  // Forwarder rows carry their descriptor's index 0 rather than their own position.
  EXPECT_EQ(doc.lower.IndexAt(0), 0);
  EXPECT_EQ(doc.lower.IndexAt(1), 0);
  EXPECT_EQ(doc.lower.CellText(1, 5), u"");  // stamp 0: no comment
  SelectRow(doc, 1);
  EXPECT_FALSE(doc.lowerExists);  // no forwarder references: no lower list
}

// ---- exports ---------------------------------------------------------------------

Bytes ExportImage(const test::ExportSpec& spec, bool is64 = false) {
  uint32_t size = 0;
  // ExportTable reports the table's size, which becomes the size of the export directory (index
  // 0).
  const Bytes table = test::ExportTable(kTables, spec, &size);
  return Image(is64).Dll().PlaceAt(kTables, table).Directory(0, kTables, size).Build();
}

test::ExportSpec TypicalExports() {
  // Four functions from Base 1: three are named, index 1 is forwarded and index 3 is reachable
  // only by ordinal.
  test::ExportSpec spec;
  spec.dllName = "test.dll";
  spec.base = 1;
  spec.functions = {0x1000, 0, 0x1010, 0x1020};
  spec.forwarders = {"", "NTDLL.RtlAllocateHeap", "", ""};
  spec.names = {{"Alpha", 0}, {"HeapAlloc", 1}, {"?Run@Engine@@QEAAXXZ", 2}};
  return spec;
}

TEST(ExportView, DirectoryRowsAndFunctions) {
  Document doc = Open(ExportImage(TypicalExports()));
  Select(doc, u"DIRECTORY_ENTRY_EXPORT");
  EXPECT_EQ(doc.nodeId, 0x107);
  // One row per export directory field, with the field name in column 1.
  ASSERT_EQ(doc.upper.VisibleCount(), 11u);
  EXPECT_EQ(Column(doc.upper, 1),
            (std::vector<std::u16string>{u"Characteristics", u"TimeDateStamp", u"MajorVersion", u"MinorVersion",
                                         u"Dll Name", u"Base", u"NumberOfFunctions", u"NumberOfNames",
                                         u"AddressOfFunctions", u"AddressOfNames", u"AddressOfNameOrdinals"}));
  EXPECT_EQ(Cell(doc.upper, 4, 3), u"test.dll");
  EXPECT_FALSE(Mark(doc, 4, 2));  // same as the file name
  // NumberOfFunctions is 4.
  EXPECT_EQ(Cell(doc.upper, 6, 2), u"00000004");
  EXPECT_EQ(Mark(doc, 0, 2), kGreyMark);
  EXPECT_EQ(Mark(doc, 2, 2), kGreyMark);
  EXPECT_FALSE(Mark(doc, 5, 2));

  ASSERT_TRUE(doc.lowerExists);
  EXPECT_EQ(Titles(doc.lower), (std::vector<std::u16string>{u"Indx", u"Ordinal", u"RVA - Section name", u"Name RVA",
                                                            u"Name", u"Demangled name", u"Forwarded to"}));
  ASSERT_EQ(doc.lower.VisibleCount(), 4u);
  EXPECT_EQ(Column(doc.lower, 1), (std::vector<std::u16string>{u"0001", u"0002", u"0003", u"0004"}));
  // A named function's RVA is followed by its section name and flags.
  EXPECT_EQ(Cell(doc.lower, 0, 2), u"00001000  -  .text [RX] (First section)");
  EXPECT_EQ(Cell(doc.lower, 0, 4), u"Alpha");
  EXPECT_EQ(Cell(doc.lower, 1, 4), u"HeapAlloc");
  EXPECT_EQ(Cell(doc.lower, 1, 5), u"");  // a forwarder has no demangled name
  EXPECT_EQ(Cell(doc.lower, 1, 6), u"NTDLL.RtlAllocateHeap");
  EXPECT_NE(Cell(doc.lower, 2, 5).find(u"Engine::Run"), std::u16string::npos);
  // The last function has no name: an ordinal-only row numbered after the names.
  EXPECT_EQ(Cell(doc.lower, 3, 1), u"0004");
  EXPECT_EQ(Cell(doc.lower, 3, 2), u"00001020");
  EXPECT_EQ(Cell(doc.lower, 3, 3), u"");
}

TEST(ExportView, EdgeCases) {
  struct Case {
    std::string what;
    test::ExportSpec spec;
    std::vector<std::u16string> ordinals;  // column 1 of the lower list; empty: no lower list
    std::vector<int32_t> indexes;
  };
  test::ExportSpec noNames;
  noNames.functions = {0x1000, 0, 0x1010};
  noNames.base = 0x10;
  test::ExportSpec sameIndex;
  sameIndex.functions = {0x1000, 0x1010};
  sameIndex.names = {{"A", 0}, {"B", 0}};
  test::ExportSpec firstEmpty;
  firstEmpty.functions = {0, 0x1010};
  firstEmpty.names = {{"A", 1}};
  test::ExportSpec moreNames;
  moreNames.functions = {0x1000, 0x1010};
  moreNames.names = {{"A", 0}, {"B", 0}, {"C", 0}};
  test::ExportSpec hostileCount = sameIndex;
  hostileCount.numberOfFunctions = 0x40000000;  // far more than the file holds
  test::ExportSpec indexBeyond;
  indexBeyond.functions = {0x1000};
  indexBeyond.names = {{"A", 7}};
  test::ExportSpec bigBase;
  bigBase.functions = {0x1000};
  bigBase.base = 0x12345;
  // With no names, rows count from 0 and zero entries are skipped, so functions 0x1000, 0, 0x1010
  // at base 0x10 give 0x10 and 0x12. Two names on index 0 give 0001 twice, then 0002 for the
  // unnamed function. Name index 7 gives ordinal 8 and an RVA of 0, then function 0 follows as
  // ordinal 0001.
  const Case cases[] = {
      {"no names: ordinal rows from 0", noNames, {u"0010", u"0012"}, {0, 1}},
      {"two names of one function: no ordinal row", sameIndex, {u"0001", u"0001", u"0002"}, {0, 1, 2}},
      {"first function entry 0: no list", firstEmpty, {}, {}},
      {"more names than functions: no ordinal rows", moreNames, {u"0001", u"0001", u"0001"}, {0, 1, 2}},
      {"hostile NumberOfFunctions: no list", hostileCount, {}, {}},
      {"name index beyond the table: RVA 0", indexBeyond, {u"0008", u"0001"}, {0, 1}},
      {"ordinal above 16 bits keeps its digits", bigBase, {u"12345"}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = Open(ExportImage(c.spec));
    Select(doc, u"DIRECTORY_ENTRY_EXPORT");
    EXPECT_EQ(doc.upper.VisibleCount(), 11u);
    if (c.ordinals.empty()) {
      EXPECT_FALSE(doc.lowerExists);
      continue;
    }
    ASSERT_TRUE(doc.lowerExists);
    EXPECT_EQ(Column(doc.lower, 1), c.ordinals);
    std::vector<int32_t> indexes;
    for (size_t p = 0; p < doc.lower.VisibleCount(); ++p) indexes.push_back(doc.lower.IndexAt(p));
    EXPECT_EQ(indexes, c.indexes);
  }
  Document doc = Open(ExportImage(noNames));
  Select(doc, u"DIRECTORY_ENTRY_EXPORT");
  EXPECT_EQ(Cell(doc.lower, 0, 2), u"00001000");  // ordinal rows: plain address, no section
  Document beyond = Open(ExportImage(indexBeyond));
  Select(beyond, u"DIRECTORY_ENTRY_EXPORT");
  // Only the zero RVA is compared; the text after it is left unchecked.
  EXPECT_EQ(Cell(beyond.lower, 0, 2).substr(0, 8), u"00000000");
}

TEST(ExportView, DllNameMismatchAndUnreadableName) {
  struct Case {
    std::string dllName;
    std::u16string path;
    bool orange;
  } cases[] = {{"abc.dll", u"/x/abc.dll", false}, {"abc.dll", u"/x/abd.dll", true}, {"ABC.dll", u"/x/abc.dll", true}};
  for (const auto& c : cases) {
    test::ExportSpec spec = TypicalExports();
    spec.dllName = c.dllName;
    Document doc = Open(ExportImage(spec), c.path);
    Select(doc, u"DIRECTORY_ENTRY_EXPORT");
    EXPECT_EQ(Mark(doc, 4, 2).has_value(), c.orange) << c.dllName;
    EXPECT_EQ(Mark(doc, 4, 3).has_value(), c.orange) << c.dllName;
  }
  uint32_t size = 0;
  Bytes table = test::ExportTable(kTables, TypicalExports(), &size);
  // Offset 12 of the export directory is the Name RVA.
  test::Put32(table, 12, 0x7FFFFFF0);  // a name RVA far outside the file
  Document doc = Open(Image(false).Dll().PlaceAt(kTables, table).Directory(0, kTables, size).Build());
  Select(doc, u"DIRECTORY_ENTRY_EXPORT");
  // An unreadable name gives a red Value mark and an empty Name cell.
  EXPECT_EQ(Mark(doc, 4, 2), kRedMark);
  EXPECT_EQ(Cell(doc.upper, 4, 3), u"");
}

// ---- editing -----------------------------------------------------------------------

TEST(ImportExportEditing, CellsWriteTheFieldsTheyShow) {
  Document doc = Open(ImportImage(false, {Kernel32()}));
  Select(doc, u"DIRECTORY_ENTRY_IMPORT");
  SelectRow(doc, 0);
  const uint64_t descriptor = RvaToOffset(doc.image, kTables);
  // Column 4 is the TimeDate Stamp at descriptor offset 4, and the typed text is read as hex.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 4, u"12345678"));  // TimeDate Stamp
  EXPECT_EQ(doc.image.U32(descriptor + 4), 0x12345678u);
  // An ordinal typed into a name row is stored with the ordinal flag.
  const uint64_t oft = RvaToOffset(doc.image, doc.image.U32(descriptor));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Lower, 0, 6, u"9"));
  // In PE32 the ordinal flag is the top bit, so typing 9 stores 0x80000009.
  EXPECT_EQ(doc.image.U32(oft), 0x80000009u);
  ASSERT_TRUE(WriteCellValue(doc, ListId::Lower, 0, 3, u"1FFFF"));  // hint, 16 bits
  Document exports = Open(ExportImage(TypicalExports()));
  Select(exports, u"DIRECTORY_ENTRY_EXPORT");
  // Offset 36 of the export directory holds AddressOfNameOrdinals; its first 16-bit entry is the
  // first name's function index.
  const uint64_t ordinals = RvaToOffset(exports.image, exports.image.U32(RvaToOffset(exports.image, kTables) + 36));
  ASSERT_TRUE(WriteCellValue(exports, ListId::Lower, 0, 1, u"3"));  // ordinal 3 = index 2 (Base 1)
  EXPECT_EQ(exports.image.U16(ordinals), 2u);
  // Row 5 is Base, stored at directory offset 16.
  ASSERT_TRUE(WriteCellValue(exports, ListId::Upper, 5, 2, u"10"));  // Base
  EXPECT_EQ(exports.image.U32(RvaToOffset(exports.image, kTables) + 16), 0x10u);
  // A name edit never writes past the name it replaces.
  const uint64_t nameAt = RvaToOffset(exports.image, exports.image.U32(RvaToOffset(exports.image, kTables) + 12));
  ASSERT_TRUE(WriteCellValue(exports, ListId::Upper, 4, 3, u"longername.dll"));
  // Reading nine bytes checks both the cut text and that the old terminating NUL is still in
  // place.
  EXPECT_EQ(Widen(exports.image.Bytes(nameAt, 9)), std::u16string(u"longerna") + u'\0');  // "test.dll" had 8
}

// Rows of the delay function list all carry Indx 0, and the rows of a bound
// forwarder list their descriptor's position; an edit names its row by that
// number, so such rows take no edits unless the number names one row.
TEST(ImportExportEditing, RowsSharingAnIndxTakeNoEdits) {
  const Bytes delay = test::DelayImportTable(kTables, false, true, 0x400000, {Kernel32()});
  Document doc = Open(Image(false).PlaceAt(kTables, delay).Directory(13, kTables, 64).Build());
  Select(doc, u"DIRECTORY_ENTRY_DELAY_IMPORT");
  SelectRow(doc, 0);
  ASSERT_EQ(doc.lower.VisibleCount(), 4u);
  const Bytes before(doc.image.FileBytes().begin(), doc.image.FileBytes().end());
  // Every column of a shared-index row refuses the edit, and the whole file is compared afterwards
  // to prove nothing was written.
  for (size_t column = 1; column <= 5; ++column) EXPECT_FALSE(WriteCellValue(doc, ListId::Lower, 0, column, u"77"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), doc.image.FileBytes().begin()));
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 9, u"77"));  // the descriptor cells stay editable

  const Bytes lone = test::DelayImportTable(kTables, false, true, 0x400000, {{"x.dll", {{"Only", 3, {}}}}});
  Document single = Open(Image(false).PlaceAt(kTables, lone).Directory(13, kTables, 64).Build());
  Select(single, u"DIRECTORY_ENTRY_DELAY_IMPORT");
  SelectRow(single, 0);
  ASSERT_EQ(single.lower.VisibleCount(), 1u);
  // With a single function, index 0 names exactly one row, so the hint edit goes through and the
  // list shows it.
  EXPECT_TRUE(WriteCellValue(single, ListId::Lower, 0, 2, u"1234"));  // hint
  EXPECT_EQ(single.lower.CellText(0, 2), u"1234");
}

// ---- shared pieces -------------------------------------------------------------------

TEST(ImportCommon, ReadNameEndsAndCapacity) {
  Bytes bytes = PeBuilder::Pe32().Build();
  // Adjacent literals keep each \x escape from absorbing the next characters. Layout at 0x100:
  // "Name" ends at 0x1F (0x104), "Rest" starts at 0x105, then 0x80, "X" and NUL.
  const char text[] = "Name\x1F" "Rest\x80" "X";
  std::copy(text, text + sizeof text, bytes.begin() + 0x100);
  const FileImage image{Bytes(bytes)};
  EXPECT_EQ(ReadName(image, 0x100, 100, NameEnd::Control), u"Name");
  // SignedControl stops at the 0x80 byte, while Nul keeps it as U+0080.
  EXPECT_EQ(ReadName(image, 0x105, 100, NameEnd::SignedControl), u"Rest");
  EXPECT_EQ(ReadName(image, 0x105, 100, NameEnd::Nul), u"Rest\u0080X");
  EXPECT_EQ(ReadName(image, 0x100, 3, NameEnd::Nul), u"Nam");
  EXPECT_EQ(ReadName(image, image.PaddedSize() + 5, 100, NameEnd::Nul), std::nullopt);
  Bytes full(4096, 'A');  // a whole page: no zero padding after the last name
  const FileImage page{std::move(full)};
  // Six bytes remain from 4090 with no NUL, so a capacity of 100 runs off the data and fails.
  EXPECT_EQ(ReadName(page, 4090, 100, NameEnd::Nul), std::nullopt);  // runs off the data
  EXPECT_EQ(ReadName(page, 4090, 6, NameEnd::Nul), u"AAAAAA");      // cut at the capacity first
  // The base name is lower-cased and loses ".dll", and a name without the extension is kept as it
  // is.
  EXPECT_EQ(OrdinalBaseName(u"KERNEL32.dll"), u"kernel32");
  EXPECT_EQ(OrdinalBaseName(u"ws2_32"), u"ws2_32");
}

TEST(CellMarkIndex, NewestMarkOnACellWins) {
  MarkChains marks;
  marks.Mark(0x108, 3, 2, kGreyMark);
  marks.Mark(0x108, 3, 0, kRedMark);  // column 0 is the Value column (2)
  marks.Mark(0x108, 4, 2, kOrangeMark);
  marks.Mark(0x108, 4, 2, kGreyMark);
  // Row 3: the red mark on column 0 came later and reaches the same cell as the grey one on column
  // 2, so red wins.
  EXPECT_EQ(marks.Find(0x108, 3, 2), kRedMark);
  EXPECT_EQ(marks.Find(0x11D, 4, 2), kGreyMark);  // the IAT node shares the import chain
  // A look-up with column 0 itself finds nothing.
  EXPECT_FALSE(marks.Find(0x108, 3, 0));
  EXPECT_FALSE(marks.Find(0x108, 5, 2));
  // The chain keeps all four marks, including those overridden by newer ones.
  EXPECT_EQ(marks.Chain(0x108).size(), 4u);
  EXPECT_EQ(marks.Chain(0x108).front().colour, kGreyMark);  // newest first
  marks.Mark(0x108, 4, 0, kRedMark);  // a mark added after a look-up still wins
  marks.Mark(0x108, 9, 1, kOrangeMark);
  EXPECT_EQ(marks.Find(0x108, 4, 2), kRedMark);
  EXPECT_EQ(marks.Find(0x108, 9, 1), kOrangeMark);
  // Clearing through the IAT node empties the shared import chain.
  marks.ClearChain(0x11D);
  EXPECT_FALSE(marks.Find(0x108, 4, 2));
  marks.Mark(0x108, 4, 2, kGreyMark);  // a cleared chain starts again
  EXPECT_EQ(marks.Find(0x108, 4, 2), kGreyMark);
  // The row 9 mark was cleared and never added again.
  EXPECT_FALSE(marks.Find(0x108, 9, 1));
}

}  // namespace
}  // namespace torv

namespace torv {
namespace {

// Reading only parts of a library must answer exactly as reading all of it:
// checked on every library of the system folder (Wine's DLLs here), plus the
// crafted ones.
TEST(LibraryParts, AnswerAsTheWholeFileDoes) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path wine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
  std::error_code error;
  // The error_code overload leaves files empty when the folder is missing, so the test is skipped
  // instead of failing.
  for (const auto& entry : std::filesystem::directory_iterator(wine, error)) {
    const auto name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".dll") files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << "no system folder with libraries here";
  std::sort(files.begin(), files.end());
  size_t described = 0, named = 0;
  for (const auto& file : files) {
    const std::u16string path = Utf8ToUtf16(file.string());
    // The whole-file read is the reference: the description and ordinal names derived from it must
    // equal what the part-reading functions return.
    const auto whole = platform::ReadLibraryWhole(path);
    ASSERT_TRUE(whole) << file;
    const std::u16string description = platform::VersionFileDescription(*whole);
    EXPECT_EQ(platform::ReadDescriptionOfLibrary(path), description) << file;
    described += !description.empty();
    const std::u16string base = Utf8ToUtf16(file.stem().string());
    // The system folder is set only around the ordinal-name read, which finds the library by its
    // base name.
    platform::SetSystemDirectories({Utf8ToUtf16(wine.string())});
    const auto names = platform::ReadOrdinalNames(base);
    platform::SetSystemDirectories({});
    const auto wholeNames = platform::ExportNamesByOrdinal(*whole);
    if (!platform::FindSystemDll(base + u".dll")) continue;  // another file of that base name comes first
    EXPECT_EQ(names.has_value(), wholeNames.has_value()) << file;
    if (names && wholeNames) {
      EXPECT_TRUE(*names == *wholeNames) << file;
    }
    // The counters make sure at least one library with a description and one with named exports
    // were compared.
    named += wholeNames && !wholeNames->empty();
  }
  EXPECT_GT(described, 0u);
  EXPECT_GT(named, 0u);
}

}  // namespace
}  // namespace torv
