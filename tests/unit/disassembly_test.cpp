/*
 * Checks the Disassembly node and its Import References child on small PE images built in memory.
 * BuildX64Sample assembles five x64 routines, with rel32 fields patched by PutRel32, plus an
 * import table, an export table and a string. Each test opens an image, selects a node or an upper
 * row, and compares cell texts and red marks by column. The upper list holds one row per start
 * address, merged from the entry point, exports, TLS callbacks, exception table entries and
 * DisassembleAt requests; selecting a row fills the lower list with that routine's instructions.
 * Other tests check bounds on huge inputs and which list rows offer an address to disassemble.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;

// Column numbers of the Disassembly upper list, then of its lower instruction list.
constexpr size_t kRva = 1, kSection = 2, kNamedBy = 3, kName = 4, kSize = 5, kCallsOut = 6, kCalled = 7;
constexpr size_t kVa = 1, kBytes = 2, kInstruction = 3, kComment = 4;
// Image base of the x64 sample; lower-list VAs are this plus the RVA.
constexpr uint64_t kBase64 = 0x140000000;

// Writes a rel32 field as target minus the RVA of the next instruction, in unsigned arithmetic so
// backward targets wrap. For the call at 0x100A, the field at 0x0B gets 0x1020 - 0x100F = 0x11.
void PutRel32(Bytes& code, size_t at, uint32_t fromNext, uint32_t target) {
  test::Put32(code, at, target - fromNext);
}

// A PE32+ DLL: .text with the functions below, .rdata with the imports of
// KERNEL32.dll (VirtualAlloc, ExitProcess) and the exports, .data with a string.
//   1000 DllMain: sub rsp,28; call [VirtualAlloc]; call 1020; lea rcx,[str]; add rsp,28; ret
//   1020 thunk:   jmp [ExitProcess]
//   1030 Bad:     (bad) byte 06, nop, ret
//   1040 Loop:    jmp 1040
//   1050 Overlap: je 1053; mov eax,909090C3; ret   (1053 is inside the mov)
struct X64Sample {
  Bytes file;
  // IAT slot RVAs of the two imports. ExitProcess's slot follows VirtualAlloc's by 8 bytes, the
  // PE32+ slot size.
  uint32_t virtualAllocSlot = 0, exitProcessSlot = 0;
};

X64Sample BuildX64Sample() {
  X64Sample sample;
  const Bytes imports = test::ImportTable(0x2000, true, {{"KERNEL32.dll", {{"VirtualAlloc"}, {"ExitProcess"}}}});
  // Offset 16 of the first import descriptor is its FirstThunk, the IAT RVA.
  const uint32_t iat = test::Get32(imports, 16);
  sample.virtualAllocSlot = iat;
  sample.exitProcessSlot = iat + 8;
  // Filled with 0xCC, so bytes between the routines decode as int3.
  Bytes code(0x200, 0xCC);
  const Bytes main = {0x48, 0x83, 0xEC, 0x28, 0xFF, 0x15, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0,
                      0x48, 0x8D, 0x0D, 0, 0, 0, 0, 0x48, 0x83, 0xC4, 0x28, 0xC3};
  std::copy(main.begin(), main.end(), code.begin());
  PutRel32(code, 0x06, 0x100A, sample.virtualAllocSlot);
  PutRel32(code, 0x0B, 0x100F, 0x1020);
  // The lea's field points at 0x3000, the string at the start of .data. 0x3000 - 0x1016 = 0x1FEA,
  // the displacement the lower list shows.
  PutRel32(code, 0x12, 0x1016, 0x3000);
  const Bytes thunk = {0xFF, 0x25, 0, 0, 0, 0};
  std::copy(thunk.begin(), thunk.end(), code.begin() + 0x20);
  // The thunk starts at 0x1020, so its field is at 0x22 and the next instruction at 0x1026.
  PutRel32(code, 0x22, 0x1026, sample.exitProcessSlot);
  const Bytes bad = {0x06, 0x90, 0xC3}, loop = {0xEB, 0xFE}, overlap = {0x74, 0x01, 0xB8, 0xC3, 0x90, 0x90, 0x90, 0xC3};
  std::copy(bad.begin(), bad.end(), code.begin() + 0x30);
  std::copy(loop.begin(), loop.end(), code.begin() + 0x40);
  std::copy(overlap.begin(), overlap.end(), code.begin() + 0x50);

  test::ExportSpec exports;
  // Four of the five routines are exported; the thunk at 0x1020 is reached only by the call in
  // DllMain.
  exports.functions = {0x1000, 0x1030, 0x1040, 0x1050};
  exports.names = {{"DllMain", 0}, {"Bad", 1}, {"Loop", 2}, {"Overlap", 3}};
  uint32_t exportSize = 0;
  // ExportTable reports the table's length through exportSize, which becomes the export directory
  // size.
  const Bytes exportTable = test::ExportTable(0x2400, exports, &exportSize);

  test::SectionSpec text{".text"};
  text.data = code;
  test::SectionSpec rdata = test::FilledSection(".rdata", 0x40000040, 0, 0x800);
  test::SectionSpec data = test::FilledSection(".data", 0xC0000040, 0, 0x200);
  const std::string hello = "Hello, world";
  std::copy(hello.begin(), hello.end(), data.data.begin());
  // The import directory is 40 bytes: one 20-byte descriptor plus the terminating one. PlaceAt
  // puts both tables into .rdata at the RVAs their directories give.
  sample.file = PeBuilder::Pe32Plus()
                    .Machine(0x8664)
                    .Dll()
                    .ImageBase(kBase64)
                    .EntryPoint(0x1000)
                    .AddSection(text)
                    .AddSection(rdata)
                    .AddSection(data)
                    .Directory(1, 0x2000, 40)
                    .Directory(0, 0x2400, exportSize)
                    .PlaceAt(0x2000, imports)
                    .PlaceAt(0x2400, exportTable)
                    .Build();
  return sample;
}

Document Open(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"sample.dll", Bytes(bytes));
  return doc;
}

void SelectLabel(Document& doc, std::u16string_view label) {
  const int node = doc.tree.Find(label);
  ASSERT_GE(node, 0) << Utf16ToUtf8(label);
  SelectNode(doc, node);
}

// The visible upper position of the row whose RVA cell is `rva`, or -1.
int64_t RowOfRva(const Document& doc, uint32_t rva) {
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p)
    if (doc.upper.CellText(p, kRva) == Hex8(rva)) return static_cast<int64_t>(p);
  return -1;
}

std::vector<std::u16string> Column(const ResultList& list, size_t column) {
  std::vector<std::u16string> texts;
  for (size_t p = 0; p < list.VisibleCount(); ++p) texts.push_back(list.CellText(p, column));
  return texts;
}

// Lower-list marks are keyed by LowerChain of the node. Both helpers look a mark up by the row's
// index, not its visible position.
bool LowerRed(const Document& doc, size_t position, size_t column) {
  const auto mark = doc.marks.Find(LowerChain(doc.nodeId), doc.lower.IndexAt(position), static_cast<int32_t>(column));
  return mark && *mark == kRedMark;
}

bool UpperRed(const Document& doc, size_t position, size_t column) {
  const auto mark = doc.marks.Find(doc.nodeId, doc.upper.IndexAt(position), static_cast<int32_t>(column));
  return mark && *mark == kRedMark;
}

TEST(Disassembly, NodesFollowIdentificationAndPrecedeNothingElse) {
  Document doc = Open(BuildX64Sample().file);
  const int identification = doc.tree.Find(u"Identification");
  const int disassembly = doc.tree.Find(kDisassemblyLabel);
  const int references = doc.tree.Find(kImportReferencesLabel);
  ASSERT_GE(identification, 0);
  ASSERT_GT(disassembly, identification);
  // Import References must come straight after Disassembly and be its child.
  ASSERT_EQ(references, disassembly + 1);
  EXPECT_EQ(doc.tree.Node(references).parent, disassembly);
}

TEST(Disassembly, UpperListMergesEverySourceOfAnAddress) {
  Document doc = Open(BuildX64Sample().file);
  SelectLabel(doc, kDisassemblyLabel);
  // The four exports are rows, in RVA order; the thunk at 0x1020 is a call target but not a row.
  EXPECT_EQ(Column(doc.upper, kRva), (std::vector<std::u16string>{u"00001000", u"00001030", u"00001040", u"00001050"}));
  const int64_t main = RowOfRva(doc, 0x1000);
  ASSERT_GE(main, 0);
  EXPECT_EQ(doc.upper.CellText(main, kSection), u".text");
  // The entry point and the DllMain export share 0x1000, so one row names both sources.
  EXPECT_EQ(doc.upper.CellText(main, kNamedBy), u"entry point; export DllMain");
  EXPECT_EQ(doc.upper.CellText(main, kName), u"DllMain");
  // Two outgoing calls, to VirtualAlloc and to the thunk; nothing in the sample calls 0x1000.
  EXPECT_EQ(doc.upper.CellText(main, kCallsOut), u"2");
  EXPECT_EQ(doc.upper.CellText(main, kCalled), u"0");
}

// Lower-case minimal hex, the form the instruction text uses for displacements.
std::u16string LowerHex(uint64_t value) { return FoldCase(HexMin(value)); }

TEST(Disassembly, InstructionsNameImportsThunksAndStrings) {
  const X64Sample sample = BuildX64Sample();
  Document doc = Open(sample.file);
  SelectLabel(doc, kDisassemblyLabel);
  SelectUpperRow(doc, RowOfRva(doc, 0x1000));
  ASSERT_TRUE(doc.lowerExists);
  // The call through the thunk is resolved to ExitProcess, and the lea to the string it addresses,
  // as the comment column below shows.
  EXPECT_EQ(Column(doc.lower, kInstruction),
            (std::vector<std::u16string>{u"sub rsp, 0x28",
                                         u"call qword ptr [rip+0x" + LowerHex(sample.virtualAllocSlot - 0x100A) + u"]",
                                         u"call 0x140001020", u"lea rcx, [rip+0x1fea]", u"add rsp, 0x28", u"ret"}));
  const auto comments = Column(doc.lower, kComment);
  EXPECT_EQ(comments[1], u"KERNEL32.dll!VirtualAlloc");
  EXPECT_EQ(comments[2], u"KERNEL32.dll!ExitProcess (thunk)");
  EXPECT_EQ(comments[3], u"\"Hello, world\"");
  EXPECT_EQ(doc.lower.CellText(0, kVa), u"0000000140001000");
  const uint32_t disp = sample.virtualAllocSlot - 0x100A;
  // The displacement is written little-endian; the expected text assumes its upper two bytes are
  // zero.
  EXPECT_EQ(doc.lower.CellText(1, kBytes), u"FF 15 " + Hex2(disp & 0xFF) + u" " + Hex2(disp >> 8 & 0xFF) + u" 00 00");
}

TEST(Disassembly, BadBytesLoopsAndOverlapsGiveMarkedRows) {
  Document doc = Open(BuildX64Sample().file);
  SelectLabel(doc, kDisassemblyLabel);
  SelectUpperRow(doc, RowOfRva(doc, 0x1030));
  // Byte 06 gives a (bad) row marked red, and decoding goes on with the next byte.
  EXPECT_EQ(Column(doc.lower, kInstruction), (std::vector<std::u16string>{u"(bad)", u"nop", u"ret"}));
  EXPECT_TRUE(LowerRed(doc, 0, kInstruction));
  EXPECT_FALSE(LowerRed(doc, 1, kInstruction));

  SelectUpperRow(doc, RowOfRva(doc, 0x1040));
  // A jump to its own address ends the list after one row.
  EXPECT_EQ(Column(doc.lower, kInstruction), (std::vector<std::u16string>{u"jmp 0x140001040"}));

  SelectUpperRow(doc, RowOfRva(doc, 0x1050));
  // je 1053 jumps into the immediate of the mov eax at 1052, so rows start at 1050, 1052, 1053 and
  // 1057. The C3 at 1053 is read as ret, and its row is red on the VA.
  EXPECT_EQ(Column(doc.lower, kVa), (std::vector<std::u16string>{u"0000000140001050", u"0000000140001052",
                                                                  u"0000000140001053", u"0000000140001057"}));
  EXPECT_TRUE(LowerRed(doc, 2, kVa));
  EXPECT_EQ(doc.lower.CellText(2, kComment), u"inside the instruction before");
}

TEST(Disassembly, ImportReferencesListEveryImportAndItsCallSites) {
  const X64Sample sample = BuildX64Sample();
  Document doc = Open(sample.file);
  SelectLabel(doc, kImportReferencesLabel);
  // One row per imported function, each with one call site.
  ASSERT_EQ(doc.upper.VisibleCount(), 2u);
  EXPECT_EQ(doc.upper.CellText(0, 1), u"KERNEL32.dll");
  EXPECT_EQ(doc.upper.CellText(0, 2), u"VirtualAlloc");
  EXPECT_EQ(doc.upper.CellText(0, 3), Hex8(sample.virtualAllocSlot));
  EXPECT_EQ(doc.upper.CellText(0, 4), u"1");
  EXPECT_EQ(doc.upper.CellText(1, 4), u"1");
  SelectUpperRow(doc, 1);
  ASSERT_EQ(doc.lower.VisibleCount(), 1u);
  // ExitProcess is used only by the thunk's jmp at 0x1020.
  EXPECT_EQ(doc.lower.CellText(0, 1), u"0000000140001020");
  EXPECT_EQ(doc.lower.CellText(0, 3), u"jmp qword ptr [rip+0x" + LowerHex(sample.exitProcessSlot - 0x1026) + u"]");
}

TEST(Disassembly, DisassembleAtAddsARowAndListsACount) {
  Document doc = Open(BuildX64Sample().file);
  // Asks for two instructions at 0x1016, the add after the lea. The call switches to the
  // Disassembly node and adds a row named requested.
  ASSERT_TRUE(DisassembleAt(doc, 0x1016, 2));
  EXPECT_EQ(doc.nodeId, kDisassemblyNode);
  const int64_t row = RowOfRva(doc, 0x1016);
  ASSERT_GE(row, 0);
  EXPECT_EQ(doc.upper.CellText(row, kNamedBy), u"requested");
  EXPECT_EQ(Column(doc.lower, kInstruction), (std::vector<std::u16string>{u"add rsp, 0x28", u"ret"}));
  // A full VA has the image base taken off, and bare hex or a 0x-prefixed small value counts as an
  // RVA; a name is refused.
  EXPECT_EQ(ParseCodeAddress(doc, u"0x140001016"), 0x1016u);
  EXPECT_EQ(ParseCodeAddress(doc, u"1016"), 0x1016u);
  EXPECT_EQ(ParseCodeAddress(doc, u"0x1016"), 0x1016u);
  EXPECT_FALSE(ParseCodeAddress(doc, u"main"));
}

// A PE32 image whose .text holds `code` at 0x1000 and whose entry point is `entry`.
Bytes X86Image(const Bytes& code, uint32_t entry, uint32_t textCharacteristics = 0x60000020) {
  test::SectionSpec text{".text"};
  text.characteristics = textCharacteristics;
  text.data = code;
  return PeBuilder::Pe32().EntryPoint(entry).AddSection(text).Build();
}

TEST(Disassembly, EntryPointsTheLoaderCannotRunAreRed) {
  struct Case {
    const char* what;
    uint32_t entry;
    uint32_t characteristics;
    std::u16string section;
  };
  // 0x9000 is past the only section, 0x10 lies in the headers, and 0x40000040 is the
  // non-executable case. Each row's Section cell is red, yet the routine still gets instruction
  // rows.
  const Case cases[] = {{"outside every section", 0x9000, 0x60000020, u"outside every section"},
                        {"in the headers", 0x10, 0x60000020, u"headers"},
                        {"in a section that is not executable", 0x1000, 0x40000040, u".text"}};
  for (const Case& c : cases) {
    Document doc = Open(X86Image(Bytes(0x200, 0xC3), c.entry, c.characteristics));
    SelectLabel(doc, kDisassemblyLabel);
    const int64_t row = RowOfRva(doc, c.entry);
    ASSERT_GE(row, 0) << c.what;
    EXPECT_EQ(doc.upper.CellText(row, kSection), c.section) << c.what;
    EXPECT_TRUE(UpperRed(doc, row, kSection)) << c.what;
    SelectUpperRow(doc, row);
    EXPECT_GE(doc.lower.VisibleCount(), 1u) << c.what;
  }
}

TEST(Disassembly, LongFunctionEndsWithTheRowLimit) {
  // 20000 nops come before the ret, so the list stops at the limit and adds one more row with
  // kRowLimitMember in column 1.
  Bytes code(20000, 0x90);
  code.push_back(0xC3);
  Document doc = Open(X86Image(code, 0x1000));
  SelectLabel(doc, kDisassemblyLabel);
  SelectUpperRow(doc, RowOfRva(doc, 0x1000));
  ASSERT_EQ(doc.lower.VisibleCount(), kMaxFunctionInstructionsShown + 1);
  EXPECT_EQ(doc.lower.CellText(kMaxFunctionInstructionsShown, 1), kRowLimitMember);
}

TEST(Disassembly, HundredThousandTlsCallbacksAndATrapSectionStayBounded) {
  constexpr uint32_t kCallbacks = 100000;
  test::SectionSpec text = test::FilledSection(".text", 0x60000020, 0xCC, 0x200000);
  test::SectionSpec rdata = test::FilledSection(".rdata", 0x40000040, 0, 0x80000);
  // The TLS directory at 0x201000, its callback array after it.
  const uint32_t tlsRva = 0x201000 + 0, arrayRva = 0x201040;
  // Offset 0x0C of the PE32 TLS directory is AddressOfCallBacks, a VA, so 0x400000 is added to the
  // array's RVA.
  test::Put32(rdata.data, 0x0C, 0x400000 + arrayRva);
  // Callback i points at 0x1000 + i in .text; the zeros after the array end it.
  for (uint32_t i = 0; i < kCallbacks; ++i) test::Put32(rdata.data, 0x40 + i * 4, 0x400000 + 0x1000 + i);
  const Bytes file = PeBuilder::Pe32()
                         .EntryPoint(0x1000)
                         .AddSection(text)
                         .AddSection(rdata)
                         .Directory(9, tlsRva, 0x18)
                         .Build();
  Document doc = Open(file);
  SelectLabel(doc, kDisassemblyLabel);
  // Callback 0 shares 0x1000 with the entry point, so the 100000 callbacks give exactly 100000
  // rows.
  EXPECT_EQ(doc.upper.VisibleCount(), kCallbacks);
  EXPECT_EQ(doc.upper.CellText(0, kNamedBy), u"entry point; TLS callback 0");
  SelectUpperRow(doc, 5);
  // Row 5 starts at 0x1005, where the first int3 already ends the routine.
  EXPECT_EQ(Column(doc.lower, kInstruction), (std::vector<std::u16string>{u"int3"}));
}

TEST(Disassembly, OverlappingFunctionTableEntriesEachGetTheirRows) {
  Bytes code(0x200, 0x90);
  code[0x10] = 0xC3;
  test::SectionSpec text{".text"};
  text.data = code;
  test::SectionSpec pdata = test::FilledSection(".pdata", 0x40000040, 0, 0x200);
  // Three entries: 1000-1011, 1008-1011 (inside the first), 1100-FFFFFFFF (past the section).
  const uint32_t entries[][3] = {{0x1000, 0x1011, 0}, {0x1008, 0x1011, 0}, {0x1100, 0xFFFFFFFF, 0}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) test::Put32(pdata.data, i * 12 + j * 4, entries[i][j]);
  const Bytes file = PeBuilder::Pe32Plus()
                         .Machine(0x8664)
                         .ImageBase(kBase64)
                         .EntryPoint(0x1000)
                         .AddSection(text)
                         .AddSection(pdata)
                         .Directory(3, 0x2000, 36)
                         .Build();
  Document doc = Open(file);
  SelectLabel(doc, kDisassemblyLabel);
  EXPECT_EQ(Column(doc.upper, kRva), (std::vector<std::u16string>{u"00001000", u"00001008", u"00001100"}));
  // 0x1011 - 0x1000 = 0x11, the size taken from the entry's end.
  EXPECT_EQ(doc.upper.CellText(0, kSize), u"11");
  SelectUpperRow(doc, 1);
  // From 0x1008 there are eight nops and then the ret at 0x1010, giving 9 rows.
  EXPECT_EQ(doc.lower.VisibleCount(), 9u);
  SelectUpperRow(doc, 2);
  // The function runs past its section's data: the list ends there.
  EXPECT_EQ(doc.lower.VisibleCount(), 0x100u);
}

}  // namespace
}  // namespace torv

namespace torv {
namespace {

TEST(Disassembly, RowsThatNameCodeOfferDisassemble) {
  Document doc = Open(BuildX64Sample().file);
  SelectLabel(doc, u"Optional Header");
  std::optional<uint32_t> entry;
  for (size_t p = 0; p < doc.upper.VisibleCount(); ++p) {
    // Only the AddressOfEntryPoint row of the Optional Header offers a code address; every other
    // row must give none.
    const auto rva = CodeAddressOfRow(doc, ListId::Upper, static_cast<int64_t>(p));
    if (doc.upper.CellText(p, 1) == u"AddressOfEntryPoint") entry = rva;
    else EXPECT_FALSE(rva) << Utf16ToUtf8(doc.upper.CellText(p, 1));
  }
  EXPECT_EQ(entry, 0x1000u);

  SelectLabel(doc, u"DIRECTORY_ENTRY_EXPORT");
  ASSERT_TRUE(doc.lowerExists);
  ASSERT_GE(doc.lower.VisibleCount(), 2u);
  // Lower row 1 of the export view is the Bad export at 0x1030.
  EXPECT_EQ(CodeAddressOfRow(doc, ListId::Lower, 1), 0x1030u);
  // DisassembleAt without a count selects the 0x1030 row, whose first instruction is the bad byte.
  ASSERT_TRUE(DisassembleAt(doc, *CodeAddressOfRow(doc, ListId::Lower, 1)));
  EXPECT_EQ(doc.upper.CellText(static_cast<size_t>(doc.selection.upperPosition), kRva), u"00001030");
  EXPECT_EQ(doc.lower.CellText(0, kInstruction), u"(bad)");
}

}  // namespace
}  // namespace torv
