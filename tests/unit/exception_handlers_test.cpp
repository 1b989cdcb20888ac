// The handler side of the unwind detail: naming the handler through its
// import thunk or an export, and decoding its data by what the handler is
// (compressed FuncInfo4, C scope table, GS data; the classic FuncInfo only
// for its magics), and the ARM64 unwind codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/unwind_builder.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::CodeSlot;
using test::PeBuilder;
using test::UnwindRecord;
using test::Words;

constexpr uint32_t kText = test::kExceptionText;
constexpr uint32_t kPdata = test::kExceptionPdata;
constexpr uint32_t kRdata = test::kExceptionRdata;
constexpr uint32_t kRdataSize = test::kExceptionRdataSize;

// Handler addresses in .text: an import thunk, and routines this file exports.
constexpr uint32_t kThunk = kText + 0x100;        // jmp [rip+disp32] through the slot of __CxxFrameHandler4
constexpr uint32_t kBadThunk = kText + 0x110;     // through a slot after the name table's end
constexpr uint32_t kScopeHandler = kText + 0x180; // export __C_specific_handler
constexpr uint32_t kGsHandler = kText + 0x184;    // export __GSHandlerCheck
constexpr uint32_t kGsSehHandler = kText + 0x188; // export __GSHandlerCheck_SEH
constexpr uint32_t kFh3Handler = kText + 0x18C;   // export __CxxFrameHandler3
constexpr uint32_t kGsEhHandler = kText + 0x190;  // export __GSHandlerCheck_EH
constexpr uint32_t kLocalHandler = kText + 0x1C0; // neither

constexpr uint32_t kImports = kRdata + 0x1700;
constexpr uint32_t kNameTable = kRdata + 0x1780;
constexpr uint32_t kAddressTable = kRdata + 0x17E0;
constexpr uint32_t kExports = kRdata + 0x1600;

using Row = std::tuple<std::string, std::string, std::string>;

Bytes Text(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

Bytes Jump(uint32_t from, uint32_t slot) {
  const uint32_t disp = slot - (from + 6);
  return {0xFF, 0x25, static_cast<uint8_t>(disp), static_cast<uint8_t>(disp >> 8), static_cast<uint8_t>(disp >> 16),
          static_cast<uint8_t>(disp >> 24)};
}

Bytes Qwords(const std::vector<uint64_t>& values) {
  Bytes b;
  for (uint64_t v : values)
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

// An x64 image whose .text holds the thunks, with one import descriptor
// (VCRUNTIME140_1.dll: "other", "__CxxFrameHandler4") and five exports.
PeBuilder HandlerImage(uint16_t machine = 0x8664) {
  PeBuilder b = test::ExceptionImage(machine);
  b.PlaceAt(kThunk, Jump(kThunk, kAddressTable + 8))
      .PlaceAt(kBadThunk, Jump(kBadThunk, kAddressTable + 24))
      .PlaceAt(kImports, Words({kNameTable, 0, 0, kRdata + 0x17C0, kAddressTable, 0, 0, 0, 0, 0}))
      .PlaceAt(kNameTable, Qwords({kRdata + 0x1900, kRdata + 0x1910, 0, kRdata + 0x1930}))
      .PlaceAt(kAddressTable, Qwords({kRdata + 0x1900, kRdata + 0x1910, 0, kRdata + 0x1930}))
      .PlaceAt(kRdata + 0x17C0, Text("VCRUNTIME140_1.dll"))
      .PlaceAt(kRdata + 0x1902, Text("other"))
      .PlaceAt(kRdata + 0x1912, Text("__CxxFrameHandler4"))
      .PlaceAt(kRdata + 0x1932, Text("__C_specific_handler"))
      .Directory(1, kImports, 40);
  b.PlaceAt(kExports, Words({0, 0, 0, 0, 1, 5, 5, kExports + 0x30, kExports + 0x50, kExports + 0x68}))
      .PlaceAt(kExports + 0x30, Words({kScopeHandler, kGsHandler, kGsSehHandler, kFh3Handler, kGsEhHandler}))
      .PlaceAt(kExports + 0x50,
               Words({kExports + 0x80, kExports + 0xA0, kExports + 0xC0, kExports + 0xE0, kRdata + 0x1980}))
      .PlaceAt(kExports + 0x68, Bytes{0, 0, 1, 0, 2, 0, 3, 0, 4, 0})
      .PlaceAt(kExports + 0x80, Text("__C_specific_handler"))
      .PlaceAt(kExports + 0xA0, Text("__GSHandlerCheck"))
      .PlaceAt(kExports + 0xC0, Text("__GSHandlerCheck_SEH"))
      .PlaceAt(kExports + 0xE0, Text("__CxxFrameHandler3"))
      .PlaceAt(kRdata + 0x1980, Text("__GSHandlerCheck_EH"))  // after the import names
      .Directory(0, kExports, 0x100);
  return b;
}

std::vector<Row> Rows(const ResultList& list) {
  std::vector<Row> rows;
  for (size_t i = 0; i < list.VisibleCount(); ++i)
    rows.emplace_back(Utf16ToUtf8(list.CellText(i, 1)), Utf16ToUtf8(list.CellText(i, 2)),
                      Utf16ToUtf8(list.CellText(i, 3)));
  return rows;
}

std::vector<Row> LowerRows(PeBuilder b, const Bytes& record) {
  b.PlaceAt(kPdata, Words({kText, kText + 0x40, kRdata})).PlaceAt(kRdata, record).Directory(3, kPdata, 12);
  Document doc;
  LoadDocument(doc, u"handlers.exe", b.Build());
  const int node = doc.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION");
  EXPECT_GE(node, 0);
  if (node < 0) return {};
  SelectNode(doc, node);
  SelectUpperRow(doc, doc.upper.PositionOfIndex(0));
  return Rows(doc.lower);
}

// The rows from `member` on (all rows when it is not found: the test then fails on them).
std::vector<Row> From(const std::vector<Row>& rows, const std::string& member) {
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return std::get<0>(r) == member; });
  return at == rows.end() ? rows : std::vector<Row>(at, rows.end());
}

Bytes Record(uint8_t flags, uint32_t handler, std::vector<uint32_t> data) {
  data.insert(data.begin(), handler);
  return UnwindRecord{.flags = flags, .slots = {CodeSlot(4, 2, 3)}, .trailer = data}.Build();
}

// ---- handler names ------------------------------------------------------------

TEST(HandlerName, ImportThunkExportOrNothing) {
  struct Case {
    const char* name;
    uint32_t handler;
    const char* comment;
  };
  const Case cases[] = {
      {"thunk through an import slot", kThunk, "__CxxFrameHandler4 (VCRUNTIME140_1.dll)"},
      {"export of this file", kScopeHandler, "__C_specific_handler"},
      {"slot after the name table's zero", kBadThunk, ""},
      {"no thunk, no export", kLocalHandler, ""},
      {"outside the file", 0x7FFF0000, ""},
  };
  for (const Case& c : cases) {
    // EHANDLER alone: the Handler row closes the list unless the data is known.
    const auto rows = From(LowerRows(HandlerImage(), Record(1, c.handler, {0})), "Handler");
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows[0], Row("Handler", Utf16ToUtf8(Hex8(c.handler)), c.comment)) << c.name;
  }
}

TEST(HandlerName, Arm64ThunkNamesTheImport) {
  // adrp x16, page of the slot; ldr x16, [x16, #slot & 0xFFF]; br x16.
  PeBuilder b = HandlerImage(0xAA64);
  const uint32_t thunk = kText + 0x140, slot = kAddressTable + 8;
  const uint32_t pages = (slot >> 12) - (thunk >> 12);
  const uint32_t adrp = 0x90000010u | ((pages & 3) << 29) | ((pages >> 2) << 5);
  const uint32_t ldr = 0xF9400210u | (((slot & 0xFFF) / 8) << 10);
  b.PlaceAt(thunk, Words({adrp, ldr, 0xD61F0200u}));
  // One ARM64 entry: a record with X set, one code word (end), handler `thunk`, data 0.
  b.PlaceAt(kPdata, Words({kText, kRdata}))
      .PlaceAt(kRdata, Words({0x10 | (1u << 20) | (1u << 27), 0xE3E3E3E4, thunk, 0}))
      .Directory(3, kPdata, 8);
  Document doc;
  LoadDocument(doc, u"arm64.dll", b.Build());
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION"));
  SelectUpperRow(doc, doc.upper.PositionOfIndex(0));
  const auto rows = From(Rows(doc.lower), "Handler");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], Row("Handler", Utf16ToUtf8(Hex8(thunk)), "__CxxFrameHandler4 (VCRUNTIME140_1.dll)"));
  EXPECT_EQ(rows[1], Row("Handler Data", "00000000", ""));
}

// ---- which data is decoded ---------------------------------------------------------

TEST(HandlerData, ClassicFieldsOnlyForTheFuncInfoMagics) {
  // The compressed data of __CxxFrameHandler4 starts with a header byte, so a
  // FuncInfo read of it shows an invented magic: no fields unless the magic is one.
  const uint32_t data = kRdata + 0x100;
  struct Case {
    const char* name;
    uint32_t handler;
    uint32_t firstWord;
    const char* firstRow;  // the row after "EH Handler Data", or "" for none
  };
  const Case cases[] = {
      {"__CxxFrameHandler3, magic 22", kFh3Handler, 0x19930522, "Magic Number"},
      {"__CxxFrameHandler3, magic 20", kFh3Handler, 0x19930520, "Magic Number"},
      {"__CxxFrameHandler3, no magic", kFh3Handler, 0x03B64D68, ""},
      {"unnamed, magic 21", kLocalHandler, 0x19930521, "Magic Number"},
      {"unnamed, neither FuncInfo nor FuncInfo4", kLocalHandler, 0xFFFFFFFF, ""},
  };
  for (const Case& c : cases) {
    PeBuilder b = HandlerImage();
    b.PlaceAt(data, Words({c.firstWord, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto rows = From(LowerRows(b, Record(3, c.handler, {data})), "EH Handler Data");
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows[0], Row("EH Handler Data", Utf16ToUtf8(Hex8(data)), "")) << c.name;
    const std::string next = rows.size() > 1 ? std::get<0>(rows[1]) : "";
    EXPECT_EQ(next, c.firstRow) << c.name;
  }
}

// ---- FuncInfo4 -------------------------------------------------------------------

// A FuncInfo4 with an unwind map of three entries (each kind of next state),
// one try block with one catch (every optional field, a function-relative
// continuation) and an IP-to-state map of three delta-coded entries.
PeBuilder Fh4Image() {
  PeBuilder b = HandlerImage();
  b.PlaceAt(kRdata + 0x100, Bytes{0x38})  // UnwindMap, TryBlockMap, EHs
      .PlaceAt(kRdata + 0x101, Words({kRdata + 0x200, kRdata + 0x300, kRdata + 0x400}))
      // count 3; {type 1, back 1 -> -1, action 1800, object 28}; {type 3, back 6 -> 0, action 1810};
      // {type 0, back 5 -> 1}
      .PlaceAt(kRdata + 0x200, Bytes{0x06, 0x0A, 0x00, 0x18, 0, 0, 0x50, 0x36, 0x10, 0x18, 0, 0, 0x28})
      // count 1; tryLow 0, tryHigh 0, catchHigh 1, handler array
      .PlaceAt(kRdata + 0x300, Bytes{0x02, 0x00, 0x00, 0x02})
      .PlaceAt(kRdata + 0x304, Words({kRdata + 0x380}))
      // count 1; header 0x17; adjectives 8; type; catch object 0x38 (two-byte form); handler 1900;
      // continuation 0x30 from the function start
      .PlaceAt(kRdata + 0x380, Bytes{0x02, 0x17, 0x10})
      .PlaceAt(kRdata + 0x383, Words({kRdata + 0x500}))
      .PlaceAt(kRdata + 0x387, Bytes{0xE1, 0x00, 0x00, 0x19, 0, 0, 0x60})
      .PlaceAt(kRdata + 0x510, Text(".?AVexception@std@@"))
      // count 3; {+0, -1}; {+5, 0}; {+0x200 (two-byte form), 2}
      .PlaceAt(kRdata + 0x400, Bytes{0x06, 0x00, 0x00, 0x0A, 0x02, 0x01, 0x08, 0x06});
  return b;
}

TEST(FuncInfo4, MapsTryBlocksAndCatches) {
  const std::string text = ".text [RX] (First section)", rdata = ".rdata [R] (Last section)";
  const std::vector<Row> want = {
      {"EH Handler Data", "00003100", ""},
      {"FuncInfo4 Header", "38", " UnwindMap TryBlockMap EHs"},
      {"UnwindMap RVA", "00003200", rdata},
      {"TryBlockMap RVA", "00003300", rdata},
      {"IPtoStateMap RVA", "00003400", rdata},
      {"", "", ""},
      {"Unwind Map:", "00000003", "entries"},
      {"    0", "-1", "destructor, object at frame offset 28, action 00001800 " + text},
      {"    1", "0", "call 00001810 " + text},
      {"    2", "1", "no action"},
      {"", "", ""},
      {"Try Block Map:", "00000001", "entries"},
      {"TryBlock (0):", "", ""},
      {"    TryLow", "0", ""},
      {"    TryHigh", "0", ""},
      {"    CatchHigh", "1", ""},
      {"    Catch Handlers (RVA)", "00003380", rdata},
      {"    Num of Catches", "00000001", ""},
      {"    Catch Handler (0):", "", ""},
      {"        Header", "17", "continuations: 1 Adjectives TypeDescriptor CatchObject"},
      {"        Type Adjectives", "00000008", "reference"},
      {"        Type Descriptor RVA", "00003500", ".?AVexception@std@@"},
      {"        Offset of Catch Object", "00000038", ""},
      {"        Catch Handler RVA", "00001900", text},
      {"        Continuation (0)", "00001030", "function start + 30, " + text},
      {"", "", ""},
      {"IP to State Map:", "00000003", "entries"},
      {"    00001000", "-1", ""},
      {"    00001005", "0", ""},
      {"    00001205", "2", ""},
  };
  // Named through the import thunk, and unnamed (the bytes decode cleanly).
  for (uint32_t handler : {kThunk, kLocalHandler})
    EXPECT_EQ(From(LowerRows(Fh4Image(), Record(3, handler, {kRdata + 0x100})), "EH Handler Data"), want)
        << Utf16ToUtf8(Hex8(handler));
}

TEST(FuncInfo4, CompressedIntegersOfEachLength) {
  struct Case {
    Bytes encoded;
    const char* value;
  };
  const Case cases[] = {{{0x0A}, "00000005"},
                        {{0x01, 0x08}, "00000200"},
                        {{0x03, 0x00, 0x01}, "00002000"},
                        {{0x07, 0x00, 0x00, 0x10}, "01000000"},
                        {{0x0F, 0x78, 0x56, 0x34, 0x12}, "12345678"}};
  for (const Case& c : cases) {
    PeBuilder b = HandlerImage();
    Bytes info = {0x04};  // BBT: the flags follow compressed
    info.insert(info.end(), c.encoded.begin(), c.encoded.end());
    b.PlaceAt(kRdata + 0x100, info);
    const auto rows = From(LowerRows(b, Record(3, kThunk, {kRdata + 0x100})), "BBT Flags");
    ASSERT_FALSE(rows.empty()) << c.value;
    EXPECT_EQ(rows[0], Row("BBT Flags", c.value, "")) << c.value;
  }
}

TEST(FuncInfo4, SeparatedCatchFunclet) {
  // isCatch, isSeparated: dispFrame after the map RVA, and a segment map whose
  // IP-to-state map counts from the segment's start.
  PeBuilder b = HandlerImage();
  b.PlaceAt(kRdata + 0x100, Bytes{0x03})
      .PlaceAt(kRdata + 0x101, Words({kRdata + 0x200}))
      .PlaceAt(kRdata + 0x105, Bytes{0x80})  // dispFrame 0x40
      .PlaceAt(kRdata + 0x200, Bytes{0x02})
      .PlaceAt(kRdata + 0x201, Words({0x1500, kRdata + 0x300}))
      .PlaceAt(kRdata + 0x300, Bytes{0x02, 0x08, 0x00});
  const std::string rdata = ".rdata [R] (Last section)";
  const std::vector<Row> want = {{"FuncInfo4 Header", "03", " isCatch isSeparated"},
                                 {"SegmentMap RVA", "00003200", rdata},
                                 {"DispFrame", "00000040", ""},
                                 {"", "", ""},
                                 {"Segment Map:", "00000001", "entries"},
                                 {"Segment (0):", "00001500", ".text [RX] (First section)"},
                                 {"    IPtoStateMap RVA", "00003300", rdata},
                                 {"    IP to State Map:", "00000001", "entries"},
                                 {"        00001504", "-1", ""}};
  EXPECT_EQ(From(LowerRows(b, Record(3, kThunk, {kRdata + 0x100})), "FuncInfo4 Header"), want);
}

TEST(FuncInfo4, HostileCountsEndWithTheFileOrTheBudget) {
  // Every count is the largest compressed value, and the maps run over zero
  // bytes to the end of the file. Alone, the IP-to-state map stops there (two
  // bytes per entry); with the unwind map and try blocks (whose handler arrays
  // at RVA 0 read the headers as catches) the row budget ends the list.
  const Bytes huge = {0x0F, 0xFF, 0xFF, 0xFF, 0xFF};
  // "    %08X" of the IP.
  const auto isIpRow = [](const Row& r) { return std::get<0>(r).size() == 12 && std::get<0>(r).rfind("    ", 0) == 0; };
  {
    PeBuilder b = HandlerImage();
    b.PlaceAt(kRdata + 0x100, Bytes{0x00}).PlaceAt(kRdata + 0x101, Words({kRdata + 0x400})).PlaceAt(kRdata + 0x400, huge);
    const auto rows = LowerRows(b, Record(3, kThunk, {kRdata + 0x100}));
    // Zero bytes up to the import and export tables at + 0x1600, then those.
    const long ipRows = std::count_if(rows.begin(), rows.end(), isIpRow);
    EXPECT_GT(ipRows, static_cast<long>((0x1600 - 0x405) / 2));
    EXPECT_LE(ipRows, static_cast<long>((kRdataSize - 0x405) / 2));
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(isIpRow(rows.back()));
  }
  {
    PeBuilder b = HandlerImage();
    b.PlaceAt(kRdata + 0x100, Bytes{0x18})
        .PlaceAt(kRdata + 0x101, Words({kRdata + 0x200, kRdata + 0x300, kRdata + 0x400}))
        .PlaceAt(kRdata + 0x200, huge)
        .PlaceAt(kRdata + 0x300, huge)
        .PlaceAt(kRdata + 0x400, huge);
    const auto rows = LowerRows(b, Record(3, kThunk, {kRdata + 0x100}));
    ASSERT_LE(rows.size(), 100001u);
    EXPECT_EQ(rows.back(), Row("Row limit reached:", "100000 rows", "the rest of this record is not listed"));
  }
}

// ---- scope tables and GS data -----------------------------------------------------------

TEST(HandlerData, ScopeTablesAndGsData) {
  const std::string text = ".text [RX] (First section)";
  const std::vector<Row> scopes = {{"Scope Count", "00000002", "2"},
                                   {"Scope (0):", "", ""},
                                   {"    BeginAddress", "00001010", text},
                                   {"    EndAddress", "00001020", text},
                                   {"    HandlerAddress", "00000001", "EXCEPTION_EXECUTE_HANDLER"},
                                   {"    JumpTarget", "00001030", "__except block in " + text},
                                   {"Scope (1):", "", ""},
                                   {"    BeginAddress", "00001040", text},
                                   {"    EndAddress", "00001050", text},
                                   {"    HandlerAddress", "00001060", "__finally block in " + text},
                                   {"    JumpTarget", "00000000", "__finally"}};
  const std::vector<uint32_t> table = {2, 0x1010, 0x1020, 1, 0x1030, 0x1040, 0x1050, 0x1060, 0};
  const std::vector<Row> gs = {{"GS Data:", "0000004D", ""},
                               {"    Cookie Offset", "00000048", ""},
                               {"    Flags", "5", " EHANDLER HAS_ALIGNMENT"},
                               {"    Aligned Base Offset", "00000020", ""},
                               {"    Alignment", "00000040", ""}};
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t handler;
    std::vector<uint32_t> data;
    std::vector<Row> rows;  // after "EH Handler Data"
  };
  std::vector<uint32_t> tableThenGs = table;
  tableThenGs.insert(tableThenGs.end(), {0x4D, 0x20, 0x40});
  std::vector<Row> scopesThenGs = scopes;
  scopesThenGs.insert(scopesThenGs.end(), gs.begin(), gs.end());
  std::vector<Row> funcInfoThenGs = {{"Magic Number", "19930520", ""},     {"BBT Flags", "00000000", ""},
                                     {"Max State", "00000001", ""},        {"UnwindMap RVA", "00000000", ""},
                                     {"Num of TryBlocks", "00000000", ""}, {"TryBlockMap RVA", "00000000", ""},
                                     {"Num of IPMapEntries", "00000000", ""}, {"IPtoStateMap RVA", "00000000", ""},
                                     {"Unwind Helper Offset", "00000000", ""}, {"ESTypeList RVA", "00000000", ""},
                                     {"EH Flags", "00000001", "/EHs"}};
  funcInfoThenGs.insert(funcInfoThenGs.end(), gs.begin(), gs.end());
  const Case cases[] = {
      {"__C_specific_handler, EHANDLER only", 1, kScopeHandler, table, scopes},
      {"__GSHandlerCheck_SEH", 3, kGsSehHandler, tableThenGs, scopesThenGs},
      {"__GSHandlerCheck", 1, kGsHandler, {0x4D, 0x20, 0x40}, gs},
      // The FuncInfo RVA, then the GS data; the FuncInfo (magic 0x19930520,
      // no maps) lies at .rdata + 0x100, its eleven rows before the GS data.
      {"__GSHandlerCheck_EH", 3, kGsEhHandler, {kRdata + 0x100, 0x4D, 0x20, 0x40}, funcInfoThenGs},
      {"__GSHandlerCheck_EH, no FuncInfo magic", 3, kGsEhHandler, {kRdata + 0x180, 0x4D, 0x20, 0x40}, gs},
  };
  for (const Case& c : cases) {
    PeBuilder b = HandlerImage();
    b.PlaceAt(kRdata + 0x100, Words({0x19930520, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
    const auto rows = From(LowerRows(b, Record(c.flags, c.handler, c.data)), "EH Handler Data");
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(std::vector<Row>(rows.begin() + 1, rows.end()), c.rows) << c.name;
  }
}

TEST(HandlerData, ScopeCountIsCutToTheFile) {
  const auto rows = From(LowerRows(HandlerImage(), Record(1, kScopeHandler, {0xFFFFFFFF})), "Scope Count");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], Row("Scope Count", "FFFFFFFF", "4294967295"));
  const auto groups = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return std::get<0>(r).rfind("Scope (", 0) == 0; });
  // The record lies at the start of .rdata; the scopes run to the file's end.
  EXPECT_GT(groups, 100);
  EXPECT_LE(groups, static_cast<long>(kRdataSize / 16));
}

// ---- ARM64 unwind codes -----------------------------------------------------------------

// The code rows of a record whose codes are `codes`: the prolog's, or (with
// `epilog`) those of the single epilog of the E bit, which starts at index 0.
std::vector<Row> Arm64CodeRows(const Bytes& codes, bool epilog = false) {
  PeBuilder b = test::ExceptionImage(0xAA64);
  const uint32_t words = static_cast<uint32_t>(codes.size() / 4);
  const uint32_t header = 0x10 | (words << 27) | (epilog ? 1u << 21 : 0u);
  b.PlaceAt(kPdata, Words({kText, kRdata})).PlaceAt(kRdata, Words({header})).PlaceAt(kRdata + 4, codes);
  b.Directory(3, kPdata, 8);
  Document doc;
  LoadDocument(doc, u"arm64.dll", b.Build());
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION"));
  SelectUpperRow(doc, doc.upper.PositionOfIndex(0));
  auto rows = From(Rows(doc.lower), epilog ? "Epilog codes:" : "Unwind codes:");
  if (!rows.empty()) rows.erase(rows.begin());
  if (!epilog) {  // the prolog's rows end where the epilogs' begin
    const auto groups = std::find_if(rows.begin(), rows.end(), [](const Row& r) { return std::get<0>(r) == "Epilog codes:"; });
    rows.erase(groups, rows.end());
  }
  return rows;
}

TEST(Arm64UnwindCodes, EachCodeAsTheEpilogRunsIt) {
  const Bytes codes = {0x1F, 0x24, 0x41, 0x87, 0xC1, 0x02, 0xC8, 0x82, 0xCC, 0x41, 0xD0, 0x83, 0xD4, 0x21,
                       0xD6, 0x42, 0xD8, 0x03, 0xDA, 0x41, 0xDC, 0x02, 0xDE, 0x21, 0xE0, 0x00, 0x01, 0x00,
                       0xE1, 0xE2, 0x02, 0xE3, 0xE4, 0xE3, 0xE3, 0xE3};
  const std::vector<Row> want = {
      {"    0", "1F", "alloc_s: add sp, #496"},
      {"    1", "24", "save_r19r20_x: ldp x19, x20, [sp], #32"},
      {"    2", "41", "save_fplr: ldp x29, x30, [sp, #8]"},
      {"    3", "87", "save_fplr_x: ldp x29, x30, [sp], #64"},
      {"    4", "C1 02", "alloc_m: add sp, #4128"},
      {"    6", "C8 82", "save_regp: ldp x21, x22, [sp, #16]"},
      {"    8", "CC 41", "save_regp_x: ldp x20, x21, [sp], #16"},
      {"    10", "D0 83", "save_reg: ldr x21, [sp, #24]"},
      {"    12", "D4 21", "save_reg_x: ldr x20, [sp], #16"},
      {"    14", "D6 42", "save_lrpair: ldp x21, lr, [sp, #16]"},
      {"    16", "D8 03", "save_fregp: ldp d8, d9, [sp, #24]"},
      {"    18", "DA 41", "save_fregp_x: ldp d9, d10, [sp], #16"},
      {"    20", "DC 02", "save_freg: ldr d8, [sp, #16]"},
      {"    22", "DE 21", "save_freg_x: ldr d9, [sp], #16"},
      {"    24", "E0 00 01 00", "alloc_l: add sp, #4096"},
      {"    28", "E1", "set_fp: mov sp, fp"},
      {"    29", "E2 02", "add_fp: sub sp, fp, #16"},
      {"    31", "E3", "nop: nop"},
      {"    32", "E4", "end"},
  };
  EXPECT_EQ(Arm64CodeRows(codes, true), want);
}

TEST(Arm64UnwindCodes, EachCodeWithItsInstruction) {
  const Bytes codes = {0x1F, 0x24, 0x41, 0x87, 0xC1, 0x02, 0xC8, 0x82, 0xCC, 0x41, 0xD0, 0x83, 0xD4, 0x21,
                       0xD6, 0x42, 0xD8, 0x03, 0xDA, 0x41, 0xDC, 0x02, 0xDE, 0x21, 0xE0, 0x00, 0x01, 0x00,
                       0xE1, 0xE2, 0x02, 0xE3, 0xE6, 0xE9, 0xFC, 0xE4, 0xE3, 0xE3, 0xE3, 0xE3};
  const std::vector<Row> want = {
      {"    0", "1F", "alloc_s: sub sp, #496"},
      {"    1", "24", "save_r19r20_x: stp x19, x20, [sp, #-32]!"},
      {"    2", "41", "save_fplr: stp x29, x30, [sp, #8]"},
      {"    3", "87", "save_fplr_x: stp x29, x30, [sp, #-64]!"},
      {"    4", "C1 02", "alloc_m: sub sp, #4128"},
      {"    6", "C8 82", "save_regp: stp x21, x22, [sp, #16]"},
      {"    8", "CC 41", "save_regp_x: stp x20, x21, [sp, #-16]!"},
      {"    10", "D0 83", "save_reg: str x21, [sp, #24]"},
      {"    12", "D4 21", "save_reg_x: str x20, [sp, #-16]!"},
      {"    14", "D6 42", "save_lrpair: stp x21, lr, [sp, #16]"},
      {"    16", "D8 03", "save_fregp: stp d8, d9, [sp, #24]"},
      {"    18", "DA 41", "save_fregp_x: stp d9, d10, [sp, #-16]!"},
      {"    20", "DC 02", "save_freg: str d8, [sp, #16]"},
      {"    22", "DE 21", "save_freg_x: str d9, [sp, #-16]!"},
      {"    24", "E0 00 01 00", "alloc_l: sub sp, #4096"},
      {"    28", "E1", "set_fp: mov fp, sp"},
      {"    29", "E2 02", "add_fp: add fp, sp, #16"},
      {"    31", "E3", "nop: nop"},
      {"    32", "E6", "save_next"},
      {"    33", "E9", "custom: MSFT_OP_MACHINE_FRAME"},
      {"    34", "FC", "pac_sign_lr"},
      {"    35", "E4", "end"},
      {"    36", "E3 E3 E3 E3", "not reached from the prolog or an epilog"},
  };
  EXPECT_EQ(Arm64CodeRows(codes), want);
}

TEST(Arm64UnwindCodes, CodeCutByTheEndOfTheCodes) {
  EXPECT_EQ(Arm64CodeRows({0xE3, 0xE3, 0xE0, 0x00}),
            (std::vector<Row>{{"    0", "E3", "nop: nop"}, {"    1", "E3", "nop: nop"},
                              {"    2", "E0 00", "cut by the end of the codes"}}));
}

}  // namespace
}  // namespace torv
