/*
 * Exercises the .NET views end to end. Test builders assemble a managed PE image with a CLI
 * header, a metadata root, its streams and a table stream; LoadDocument opens it, and tree nodes
 * are selected by label. Selecting a node fills the upper list and adds its child nodes once;
 * selecting an upper row then fills the lower list with that row's fields. Cells are read by a
 * row's original index, which PositionOfIndex maps to a display position, and marks are looked up
 * under the node currently shown. Further tests cover hostile sizes and counts, dump regions, and
 * writing cell values back into the image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/dotnet_builder.h"
#include "views/directories/dotnet.h"
#include "views/views.h"

namespace torv {
namespace {

using test::Bytes;
using test::ByteWriter;
using test::DotNetImageSpec;
using test::Put32;
using test::StringHeap;
using test::TableStreamSpec;

// Table numbers of the ECMA-335 metadata tables. They serve both as rowCounts keys and as the node
// id of a table view.
constexpr int kModule = 0, kTypeRef = 1, kTypeDef = 2, kFieldPtr = 3, kField = 4, kMethod = 6, kMemberRef = 10;
constexpr int kConstant = 11, kFieldLayout = 16, kAssemblyRef = 35;

// ---- fixtures -----------------------------------------------------------------

// Module, two TypeRefs, two TypeDefs, one MemberRef, one AssemblyRef; every
// index 2 bytes wide.
TableStreamSpec TypicalTables(StringHeap& strings) {
  // Heap offsets stay small here, so each fits the 2-byte string index that narrow heaps use.
  const uint32_t module = strings.Add("app.exe");
  const uint32_t object = strings.Add("Object");
  const uint32_t console = strings.Add("Console");
  const uint32_t system = strings.Add("System");
  const uint32_t moduleType = strings.Add("<Module>");
  const uint32_t program = strings.Add("Program");
  const uint32_t ctor = strings.Add(".ctor");
  const uint32_t mscorlib = strings.Add("mscorlib");
  TableStreamSpec spec;
  // Rows must be written in table-number order, each column at the width that the row counts and
  // heap sizes imply.
  spec.rowCounts = {{kModule, 1}, {kTypeRef, 2}, {kTypeDef, 2}, {kMemberRef, 1}, {kAssemblyRef, 1}};
  ByteWriter rows;
  // Module row: Generation, Name, then three GUID indexes, with Mvid set to 1 and the other two to
  // 0.
  rows.U16(0).U16(static_cast<uint16_t>(module)).U16(1).U16(0).U16(0);
  // ResolutionScope 0x0006 holds tag 2 (AssemblyRef) in its low two bits and row 1, which is the
  // mscorlib row.
  rows.U16(0x0006).U16(static_cast<uint16_t>(object)).U16(static_cast<uint16_t>(system));
  rows.U16(0x0006).U16(static_cast<uint16_t>(console)).U16(static_cast<uint16_t>(system));
  // TypeDef row: 4-byte Flags, Name, Namespace, Extends, FieldList and MethodList. Extends 0x0005
  // is tag 1 (TypeRef), row 1, which is Object.
  rows.U32(0).U16(static_cast<uint16_t>(moduleType)).U16(0).U16(0).U16(1).U16(1);
  rows.U32(0x00100001).U16(static_cast<uint16_t>(program)).U16(0).U16(0x0005).U16(1).U16(1);
  // MemberRef row: with three tag bits, Class 0x0009 is MemberRefParent tag 1 (TypeRef), row 1.
  // Name and Signature follow.
  rows.U16(0x0009).U16(static_cast<uint16_t>(ctor)).U16(1);
  rows.U16(4).U16(0).U16(0).U16(0).U32(0).U16(0).U16(static_cast<uint16_t>(mscorlib)).U16(0).U16(0);
  spec.rows = rows.Data();
  return spec;
}

// The metadata shared by most tests: the typical tables plus the standard heaps.
Bytes TypicalMetadata() {
  StringHeap strings;
  const TableStreamSpec tables = TypicalTables(strings);
  return test::BuildMetadata(test::StandardMetadata(tables, strings));
}

// Wraps the metadata in a full managed image with default header values.
Bytes Image(Bytes metadata) {
  DotNetImageSpec spec;
  spec.metadata = std::move(metadata);
  return test::BuildDotNetImage(spec);
}

// LoadDocument receives its own copy of the bytes, so callers can go on editing theirs.
Document Open(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"test.exe", Bytes(bytes));
  return doc;
}

// Selects the node with the label (views that add it run first).
bool Select(Document& doc, std::u16string_view label) {
  // FindNode returns a negative value when no node has the label.
  const int node = FindNode(doc, label);
  if (node < 0) return false;
  SelectNode(doc, node);
  return true;
}

// Rows are addressed by their original index. PositionOfIndex gives the displayed position, which
// is negative when the list has no such row; that case shows as "<no row>", so the comparison
// fails readably.
std::u16string Cell(const Document& doc, ListId list, int32_t index, size_t column) {
  const ResultList& target = doc.List(list);
  const int64_t position = target.PositionOfIndex(index);
  return position < 0 ? u"<no row>" : target.CellText(static_cast<size_t>(position), column);
}
std::u16string Upper(const Document& doc, int32_t index, size_t column) { return Cell(doc, ListId::Upper, index, column); }
std::u16string Lower(const Document& doc, int32_t index, size_t column) { return Cell(doc, ListId::Lower, index, column); }

// The mark of a cell; columns as displayed (2 = "Value").
std::optional<Colour> Mark(const Document& doc, int32_t row, int32_t column) {
  // Marks are keyed by the node now shown, so the node must be selected first.
  return doc.marks.Find(doc.nodeId, row, column);
}

std::vector<std::u16string> ChildLabels(const Document& doc, std::u16string_view parent) {
  std::vector<std::u16string> labels;
  // Only the direct children of the first node with that label are listed.
  for (const int child : doc.tree.Children(doc.tree.Find(parent))) labels.push_back(doc.tree.Node(child).label);
  return labels;
}

// The lower list of row `row` of a table node.
Document TableRow(const Bytes& image, std::u16string_view label, int32_t row) {
  // Selecting a row fills the lower list with that row's fields. A missing label is reported, but
  // the test carries on.
  Document doc = Open(image);
  EXPECT_TRUE(Select(doc, label)) << Utf16ToUtf8(label);
  SelectUpperRow(doc, doc.upper.PositionOfIndex(row));
  return doc;
}

// ---- runtime header ---------------------------------------------------------------

TEST(ComDescriptorView, TypicalAssembly) {
  // In the typical header, cb 0x48 and runtime 2.5 are unmarked, MetaData points into .text, and
  // the node shows 14 rows ending in the flag rows. The only child is MetaData, because no vtable
  // fixups exist.
  Document doc = Open(Image(TypicalMetadata()));
  ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  EXPECT_EQ(doc.nodeId, 0x11F);
  ASSERT_EQ(doc.upper.Columns().size(), 5u);
  EXPECT_EQ(doc.upper.Columns()[3].title, u"Size");
  EXPECT_EQ(Upper(doc, 0, 2), u"00000048");
  EXPECT_EQ(Upper(doc, 1, 2), u"0002");
  EXPECT_EQ(Upper(doc, 2, 2), u"0005");
  EXPECT_EQ(Upper(doc, 3, 1), u"MetaData");
  EXPECT_EQ(Upper(doc, 3, 2), u"00001100");
  EXPECT_EQ(Upper(doc, 3, 4), u".text [RX] (First section)");
  EXPECT_EQ(Upper(doc, 5, 2), u"06000001");
  EXPECT_EQ(Upper(doc, 11, 1), u"ManagedNativeHeader");
  EXPECT_EQ(Upper(doc, 13, 1), u"+ IL code only");
  EXPECT_EQ(doc.upper.VisibleCount(), 14u);
  for (int32_t row : {0, 1, 2, 3}) EXPECT_FALSE(Mark(doc, row, 2)) << row;
  EXPECT_EQ(Mark(doc, 6, 2), kGreyMark);
  EXPECT_EQ(Mark(doc, 6, 3), kGreyMark);
  EXPECT_EQ(Mark(doc, 11, 3), kGreyMark);
  EXPECT_EQ(ChildLabels(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"), std::vector<std::u16string>{u"MetaData"});
  // Shown again: no second set of children.
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  EXPECT_EQ(ChildLabels(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR").size(), 1u);
}

// Each case changes one field of the default header. A cb below 0x48 is red and one above it
// orange, and a major version other than 2 is orange. Of the minor versions 1, 2, 5 and 6, only 2
// and 5 stay unmarked.
TEST(ComDescriptorView, HeaderFieldMarks) {
  struct Case {
    uint32_t cb;
    uint16_t major, minor;
    int32_t row;
    std::optional<Colour> mark;
  };
  const Case cases[] = {
      {0x40, 2, 5, 0, kRedMark},      {0x50, 2, 5, 0, kOrangeMark}, {0x48, 3, 5, 1, kOrangeMark},
      {0x48, 2, 1, 2, kOrangeMark},   {0x48, 2, 6, 2, kOrangeMark}, {0x48, 2, 2, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    DotNetImageSpec spec;
    spec.metadata = TypicalMetadata();
    spec.cb = c.cb;
    spec.major = c.major;
    spec.minor = c.minor;
    Document doc = Open(test::BuildDotNetImage(spec));
    ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
    EXPECT_EQ(Mark(doc, c.row, 2), c.mark) << std::hex << c.cb << " " << c.major << "." << c.minor;
  }
}

// A header with cb 0x50 still gets a MetaData node, but that node shows no rows and no table nodes
// are added.
TEST(ComDescriptorView, OversizedHeaderStopsMetadataDecoding) {
  DotNetImageSpec spec;
  spec.metadata = TypicalMetadata();
  spec.cb = 0x50;
  Document doc = Open(test::BuildDotNetImage(spec));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  EXPECT_EQ(doc.tree.Find(u"Module(1)"), -1);
}

// The MetaData directory sits at +8 (RVA) and +12 (size) of the CLI header. A single zero field is
// marked red, both zero mark both grey, and only a nonzero pair produces the MetaData node.
TEST(ComDescriptorView, DirectoryRowMarks) {
  struct Case {
    uint32_t metadataRva, metadataSize;
    std::optional<Colour> value, size;
    bool metadataNode;
  };
  const Case cases[] = {
      {0, 0x100, kRedMark, std::nullopt, false},
      {0x1100, 0, std::nullopt, kRedMark, false},
      {0, 0, kGreyMark, kGreyMark, false},
      {0x1100, 0x100, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    Bytes image = Image(TypicalMetadata());
    const uint32_t cor = test::DotNetFileOffset(test::kCorHeaderRva);
    Put32(image, cor + 8, c.metadataRva);
    Put32(image, cor + 12, c.metadataSize);
    Document doc = Open(image);
    ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
    EXPECT_EQ(Mark(doc, 3, 2), c.value) << std::hex << c.metadataRva;
    EXPECT_EQ(Mark(doc, 3, 3), c.size) << std::hex << c.metadataRva;
    EXPECT_EQ(doc.tree.Find(u"MetaData") >= 0, c.metadataNode);
  }
}

TEST(ComDescriptorView, UnreadableHeaderShowsNothing) {
  Bytes image = Image(TypicalMetadata());
  // Data directory 14 holds the CLI header location. Once its RVA lies beyond the file, the node
  // still exists, but it shows no rows and has no MetaData child.
  Put32(image, test::PeBuilder::Pe32().DataDirectoryOffset() + 14 * 8, 0x101000);  // far beyond the file
  Document doc = Open(image);
  ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  EXPECT_EQ(doc.tree.Find(u"MetaData"), -1);
}

// ---- metadata root and streams --------------------------------------------------------

TEST(MetadataView, RootStreamsAndTableHeader) {
  // Row layout: signature at row 0, version length at 4, version at 5, stream count at 8, stream
  // headers from 10, an empty row after them, then the table-stream header from 16.
  Document doc = Open(Image(TypicalMetadata()));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(doc.nodeId, 0x300);
  EXPECT_EQ(doc.upper.Columns()[3].title, u"Comment/Size");
  EXPECT_EQ(Upper(doc, 0, 2), u"424A5342");
  EXPECT_EQ(Upper(doc, 0, 3), u"BSJB");
  EXPECT_FALSE(Mark(doc, 0, 2));
  EXPECT_EQ(Upper(doc, 4, 2), u"0000000C");
  EXPECT_EQ(Upper(doc, 5, 2), u"v4.0.30319");
  EXPECT_EQ(Upper(doc, 8, 2), u"0005");
  const std::u16string names[] = {u"#~", u"#Strings", u"#US", u"#GUID", u"#Blob"};
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(Upper(doc, 10 + k, 1), names[k]);
    EXPECT_FALSE(Mark(doc, 10 + k, 1)) << k;
  }
  EXPECT_EQ(Upper(doc, 13, 3), u"00000010");  // #GUID size
  EXPECT_EQ(Upper(doc, 15, 1), u"");
  EXPECT_EQ(Upper(doc, 16, 1), u"Reserved");
  EXPECT_EQ(Upper(doc, 17, 2), u"02");
  EXPECT_EQ(Mark(doc, 18, 2), kGreyMark);  // Minor 0
  EXPECT_EQ(Upper(doc, 21, 1), u"MaskValid");
  // MaskValid has bits 0, 1, 2, 10 and 35 set, exactly the five tables present. The children
  // listed next follow the same table order.
  EXPECT_EQ(Upper(doc, 21, 2), u"0000000800000407");
  EXPECT_EQ(Upper(doc, 22, 1), u"Sorted");
  // Each child is labelled with its table name and row count. Selecting MetaData again adds no
  // children.
  EXPECT_EQ(ChildLabels(doc, u"MetaData"),
            (std::vector<std::u16string>{u"Module(1)", u"TypeRef(2)", u"TypeDef(2)", u"MemberRef(1)", u"AssemblyRef(1)"}));
  SelectNode(doc, doc.tree.Find(u"MetaData"));
  EXPECT_EQ(ChildLabels(doc, u"MetaData").size(), 5u);
}

// A signature other than the expected one is still shown as text, and it is marked red in both the
// value and comment columns.
TEST(MetadataView, WrongSignatureIsRed) {
  StringHeap strings;
  auto spec = test::StandardMetadata(TypicalTables(strings), strings);
  spec.signature = 0x434A5342;  // "BSJC"
  Document doc = Open(Image(test::BuildMetadata(spec)));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(Upper(doc, 0, 3), u"BSJC");
  EXPECT_EQ(Mark(doc, 0, 2), kRedMark);
  EXPECT_EQ(Mark(doc, 0, 3), kRedMark);
}

TEST(MetadataView, SixthAndUnknownStreamsAreOrange) {
  StringHeap strings;
  auto spec = test::StandardMetadata(TypicalTables(strings), strings);
  // Renaming the third stream and adding a sixth turns the count row orange, and only the unknown
  // names, rows 12 and 15, are orange.
  spec.streams[2].name = "#Junk";
  spec.streams.push_back({"#Extra", Bytes(8, 1)});
  Document doc = Open(Image(test::BuildMetadata(spec)));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(Mark(doc, 8, 2), kOrangeMark);  // six streams
  for (int32_t row = 10; row <= 15; ++row) {
    const bool orange = row == 12 || row == 15;
    EXPECT_EQ(Mark(doc, row, 1), orange ? std::optional<Colour>(kOrangeMark) : std::nullopt) << row;
  }
  EXPECT_EQ(Upper(doc, 15, 1), u"#Extra");
  // The extra stream header moves the table-stream header down one row, so Reserved is now at 17.
  EXPECT_EQ(Upper(doc, 17, 1), u"Reserved");
}

// A declared version length of 4 cuts the text to v4.0, yet the stream headers and tables are
// still read.
TEST(MetadataView, VersionTextEndsAtItsLength) {
  StringHeap strings;
  auto spec = test::StandardMetadata(TypicalTables(strings), strings);
  spec.versionLength = 4;
  Document doc = Open(Image(test::BuildMetadata(spec)));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(Upper(doc, 5, 2), u"v4.0");
  EXPECT_EQ(Upper(doc, 10, 1), u"#~");
  EXPECT_TRUE(doc.tree.Find(u"TypeDef(2)") >= 0);
}

// With a length far beyond the metadata, the view ends after the version row. It shows six rows
// and no table children, and the text begins with the version string as usual.
TEST(MetadataView, HugeVersionLengthEndsTheViewAfterTheVersion) {
  StringHeap strings;
  auto spec = test::StandardMetadata(TypicalTables(strings), strings);
  spec.versionLength = 0xFFFFFFF0u;
  Document doc = Open(Image(test::BuildMetadata(spec)));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(Upper(doc, 4, 2), u"FFFFFFF0");
  EXPECT_EQ(Upper(doc, 5, 2).substr(0, 10), u"v4.0.30319");
  EXPECT_EQ(doc.upper.VisibleCount(), 6u);
  EXPECT_TRUE(ChildLabels(doc, u"MetaData").empty());
}

// A 40-character name with no terminator is cut to 32 characters and marked orange.
TEST(MetadataView, UnterminatedStreamNameEndsAfter32Characters) {
  StringHeap strings;
  auto spec = test::StandardMetadata(TypicalTables(strings), strings);
  spec.streams[4].name = std::string(40, 'A');
  const Bytes metadata = test::BuildMetadata(spec);
  Document doc = Open(Image(metadata));
  ASSERT_TRUE(Select(doc, u"MetaData"));
  EXPECT_EQ(Upper(doc, 14, 1), std::u16string(32, u'A'));
  EXPECT_EQ(Mark(doc, 14, 1), kOrangeMark);
}

// ---- tables ------------------------------------------------------------------------------

TEST(MetadataTables, TypeRefRowsAndDetail) {
  // The node id of a table view is its table number. Upper rows are labelled with the table name
  // and index, and column 2 holds the row's name.
  Document doc = TableRow(Image(TypicalMetadata()), u"TypeRef(2)", 0);
  EXPECT_EQ(doc.nodeId, kTypeRef);
  EXPECT_EQ(Upper(doc, 0, 1), u"TypeRef 0");
  EXPECT_EQ(Upper(doc, 0, 2), u"Object");
  EXPECT_EQ(Upper(doc, 1, 2), u"Console");
  // The lower list has five columns, and the third, VA, has width 0, so it is hidden.
  // ResolutionScope shows its raw value with no text, while Name and Namespace show the strings
  // they index.
  ASSERT_EQ(doc.lower.Columns().size(), 5u);
  EXPECT_EQ(doc.lower.Columns()[2].title, u"VA");
  EXPECT_EQ(doc.lower.Columns()[2].width, 0);
  EXPECT_EQ(doc.lower.VisibleCount(), 3u);
  EXPECT_EQ(Lower(doc, 0, 1), u"ResolutionScope");
  EXPECT_EQ(Lower(doc, 0, 3), u"0006");
  EXPECT_EQ(Lower(doc, 0, 4), u"");
  EXPECT_EQ(Lower(doc, 1, 1), u"Name");
  EXPECT_EQ(Lower(doc, 1, 4), u"Object");
  EXPECT_EQ(Lower(doc, 2, 1), u"Namespace");
  EXPECT_EQ(Lower(doc, 2, 4), u"System");
  // The hidden column names the field: where it lies and how wide it is.
  EXPECT_NE(Lower(doc, 1, 2), Lower(doc, 2, 2));
  EXPECT_NE(Lower(doc, 1, 2).find(u":16"), std::u16string::npos);
}

// TypeDef rows follow the Module and TypeRef rows, and AssemblyRef follows MemberRef, so a wrong
// size for any earlier table would shift these values. Flags is 4 bytes wide and shows as 8 hex
// digits.
TEST(MetadataTables, TablesAfterOthersStartInTheRightPlace) {
  const Bytes image = Image(TypicalMetadata());
  Document doc = TableRow(image, u"TypeDef(2)", 1);
  EXPECT_EQ(Upper(doc, 1, 2), u"Program");
  EXPECT_EQ(Lower(doc, 0, 3), u"00100001");  // Flags, 4 bytes
  EXPECT_EQ(Lower(doc, 3, 1), u"Extends");
  EXPECT_EQ(Lower(doc, 3, 3), u"0005");
  Document assembly = TableRow(image, u"AssemblyRef(1)", 0);
  EXPECT_EQ(Upper(assembly, 0, 1), u"AssemblyRef 0");
  EXPECT_EQ(Upper(assembly, 0, 2), u"mscorlib");
  EXPECT_EQ(Lower(assembly, 0, 3), u"0004");
  EXPECT_EQ(Lower(assembly, 6, 4), u"mscorlib");
  EXPECT_EQ(Lower(assembly, 7, 4), u"");  // Culture: not a name column
}

TEST(MetadataTables, WideHeapIndexes) {
  StringHeap strings;
  const uint32_t name = strings.Add("wide.dll");
  TableStreamSpec tables;
  tables.heapSizes = 0x47;  // all three heaps wide, and 4 bytes of extra data after the counts
  tables.extraData = 0xEEEEEEEE;
  tables.rowCounts = {{kModule, 1}, {kTypeRef, 1}};
  ByteWriter rows;
  // In the Module row, Generation stays 2 bytes, while Name and the three GUID indexes are 4 bytes
  // each.
  rows.U16(0).U32(name).U32(1).U32(0).U32(0);
  rows.U16(0).U32(name).U32(0);
  tables.rows = rows.Data();
  const Bytes image = Image(test::BuildMetadata(test::StandardMetadata(tables, strings)));
  Document doc = TableRow(image, u"Module(1)", 0);
  EXPECT_EQ(Upper(doc, 0, 2), u"wide.dll");
  EXPECT_EQ(Lower(doc, 0, 3), u"0000");
  for (int32_t c = 1; c <= 4; ++c) EXPECT_EQ(Lower(doc, c, 3).size(), 8u) << c;
  EXPECT_EQ(Lower(doc, 1, 4), u"wide.dll");
  EXPECT_EQ(Lower(doc, 2, 3), u"00000001");
  Document typeRef = TableRow(image, u"TypeRef(1)", 0);
  EXPECT_EQ(Lower(typeRef, 0, 3), u"0000");  // ResolutionScope stays 2 bytes
  EXPECT_EQ(Lower(typeRef, 1, 4), u"wide.dll");
}

// Field has 0x10000 rows, one more than 2 bytes can index, so every column pointing at Field,
// plain or coded, grows to 4 bytes.
TEST(MetadataTables, MoreThan65535RowsWidenIndexesIntoThatTable) {
  StringHeap strings;
  const uint32_t name = strings.Add("Holder");
  TableStreamSpec tables;
  constexpr uint32_t kFields = 0x10000;
  tables.rowCounts = {{kTypeDef, 1}, {kField, kFields}, {kMethod, 1}, {kConstant, 1}, {kFieldLayout, 1}};
  ByteWriter rows;
  // TypeDef row: Flags, Name, Namespace, Extends, FieldList as 4 bytes, and MethodList as 2 bytes.
  rows.U32(0).U16(static_cast<uint16_t>(name)).U16(0).U16(0).U32(0xFFFF1).U16(1);  // FieldList 4 bytes
  // Each Field row holds Flags, Name and Signature, all 2 bytes. Flags holds the row number, so
  // row 0xFFFF shows FFFF.
  for (uint32_t f = 0; f < kFields; ++f) rows.U16(static_cast<uint16_t>(f)).U16(0).U16(0);
  rows.U32(0x2000).U16(0).U16(0).U16(0).U16(0).U16(1);  // Method: ParamList 2 (no Param table)
  rows.U16(0x0008).U32(0x000FFFF4).U16(0);              // Constant: Parent (HasConstant) 4
  rows.U32(0x10).U32(0x0000FFFF);                        // FieldLayout: Field 4
  tables.rows = rows.Data();
  const Bytes image = Image(test::BuildMetadata(test::StandardMetadata(tables, strings)));

  Document typeDef = TableRow(image, u"TypeDef(1)", 0);
  EXPECT_EQ(Upper(typeDef, 0, 2), u"Holder");
  EXPECT_EQ(Lower(typeDef, 3, 3), u"0000");  // Extends names TypeDef, TypeRef or TypeSpec: still 2 bytes
  EXPECT_EQ(Lower(typeDef, 4, 3), u"000FFFF1");
  EXPECT_EQ(Lower(typeDef, 5, 3), u"0001");
  Document field = TableRow(image, u"Field(65536)", 0xFFFF);
  // All 65536 Field rows are listed.
  EXPECT_EQ(field.upper.VisibleCount(), kFields);
  EXPECT_EQ(Lower(field, 0, 3), u"FFFF");
  Document constant = TableRow(image, u"Constant(1)", 0);
  EXPECT_EQ(Lower(constant, 0, 3), u"0008");
  EXPECT_EQ(Lower(constant, 1, 3), u"000FFFF4");
  EXPECT_EQ(Lower(constant, 2, 3), u"0000");
  Document layout = TableRow(image, u"FieldLayout(1)", 0);
  EXPECT_EQ(Lower(layout, 0, 3), u"00000010");
  EXPECT_EQ(Lower(layout, 1, 3), u"0000FFFF");
}

// A coded index stays 2 bytes while each table it can name has fewer than 2^(16 - tag bits) rows.
// TypeOrMethodDef has one tag bit, so 0x7FFF Method rows fit and 0x8000 do not. TypeDefOrRef (2
// bits) switches at 0x4000, MemberRefParent and CustomAttributeType (3 bits) at 0x2000, and
// HasCustomAttribute (5 bits) at 0x800. A plain table index switches at 0x10000 rows.
TEST(MetadataTables, CodedIndexWidthAtItsThreshold) {
  using dotnet::CodedIndex;
  struct Case {
    CodedIndex index;
    int table;
    uint32_t rows;
    uint8_t width;
  };
  const Case cases[] = {
      {CodedIndex::TypeOrMethodDef, kMethod, 0x7FFF, 2},      {CodedIndex::TypeOrMethodDef, kMethod, 0x8000, 4},
      {CodedIndex::TypeDefOrRef, 27, 0x3FFF, 2},              {CodedIndex::TypeDefOrRef, 27, 0x4000, 4},
      {CodedIndex::MemberRefParent, 26, 0x1FFF, 2},           {CodedIndex::MemberRefParent, 26, 0x2000, 4},
      {CodedIndex::HasCustomAttribute, 44, 0x7FF, 2},         {CodedIndex::HasCustomAttribute, 44, 0x800, 4},
      {CodedIndex::CustomAttributeType, kMemberRef, 0x1FFF, 2}, {CodedIndex::CustomAttributeType, kMemberRef, 0x2000, 4},
      {CodedIndex::CustomAttributeType, kTypeDef, 0x10000, 2},  // a table the index cannot name
      {CodedIndex::Implementation, 39, 0x4000, 4},            {CodedIndex::ResolutionScope, kModule, 0x4000, 4},
  };
  for (const Case& c : cases) {
    dotnet::TableLayout layout;
    layout.rows[static_cast<size_t>(c.table)] = c.rows;
    const dotnet::ColumnSpec column{u"x", dotnet::ColumnKind::Coded, static_cast<uint8_t>(c.index)};
    EXPECT_EQ(layout.ColumnWidth(column), c.width) << static_cast<int>(c.index) << " rows " << c.rows;
  }
  dotnet::TableLayout layout;
  layout.rows[kField] = 0xFFFF;
  EXPECT_EQ(layout.ColumnWidth({u"f", dotnet::ColumnKind::Table, kField}), 2);
  layout.rows[kField] = 0x10000;
  EXPECT_EQ(layout.ColumnWidth({u"f", dotnet::ColumnKind::Table, kField}), 4);
}

// The table stream here is named #-. FieldPtr's three rows each hold a single 2-byte Field index,
// and its lower list stays empty.
TEST(MetadataTables, UncompressedStreamWithFieldPtrRows) {
  StringHeap strings;
  const uint32_t a = strings.Add("alpha");
  const uint32_t b = strings.Add("beta");
  TableStreamSpec tables;
  tables.rowCounts = {{kFieldPtr, 3}, {kField, 2}, {kMethod, 1}};
  ByteWriter rows;
  // FieldPtr rows point at Field rows 2, 1 and 2.
  rows.U16(2).U16(1).U16(2);
  rows.U16(0x0011).U16(static_cast<uint16_t>(a)).U16(0);
  rows.U16(0x0016).U16(static_cast<uint16_t>(b)).U16(0);
  // Method row: RVA 0x2050, ImplFlags, Flags 0x96, Name (beta), Signature and ParamList.
  rows.U32(0x2050).U16(0).U16(0x96).U16(static_cast<uint16_t>(b)).U16(0).U16(1);
  tables.rows = rows.Data();
  const Bytes image = Image(test::BuildMetadata(test::StandardMetadata(tables, strings, "#-")));
  Document fieldPtr = TableRow(image, u"FieldPtr(3)", 1);
  EXPECT_EQ(fieldPtr.nodeId, kFieldPtr);
  EXPECT_EQ(fieldPtr.upper.VisibleCount(), 3u);
  EXPECT_EQ(Upper(fieldPtr, 2, 1), u"FieldPtr 2");
  EXPECT_EQ(fieldPtr.lower.VisibleCount(), 0u);  // its rows only
  Document field = TableRow(image, u"Field(2)", 1);
  EXPECT_EQ(Upper(field, 0, 2), u"alpha");
  EXPECT_EQ(Upper(field, 1, 2), u"beta");
  EXPECT_EQ(Lower(field, 0, 3), u"0016");
  Document method = TableRow(image, u"Method(1)", 0);
  EXPECT_EQ(Upper(method, 0, 2), u"beta");
  EXPECT_EQ(Lower(method, 0, 3), u"00002050");
  EXPECT_EQ(Lower(method, 2, 3), u"0096");
}

TEST(MetadataTables, HostileRowCountsAreClampedToTheStream) {
  StringHeap strings;
  const uint32_t name = strings.Add("Real");
  struct Case {
    uint32_t typeRefs;
    size_t typeRefRowsShown;
  };
  // A huge TypeRef count makes ResolutionScope 4 bytes wide: rows of 8 bytes.
  // 0x20000001 rows end 8 bytes past 2^32: a 32-bit walk would wrap and
  // place TypeDef on the second TypeRef row.
  const Case cases[] = {{0xFFFFFFFFu, 3}, {0x20000001u, 3}};
  for (const Case& c : cases) {
    TableStreamSpec tables;
    tables.rowCounts = {{kTypeRef, c.typeRefs}, {kTypeDef, 1}};
    ByteWriter rows;
    // Only three 8-byte TypeRef rows exist: a 4-byte ResolutionScope plus 2-byte Name and
    // Namespace.
    for (int r = 0; r < 3; ++r) rows.U32(0).U16(static_cast<uint16_t>(name)).U16(0);
    tables.rows = rows.Data();
    const Bytes image = Image(test::BuildMetadata(test::StandardMetadata(tables, strings)));
    Document doc = Open(image);
    const std::u16string label = u"TypeRef(" + DecU(c.typeRefs) + u")";
    ASSERT_TRUE(Select(doc, label));
    // The view shows only the three rows inside the stream, whatever the count says. TypeDef
    // starts past the stream's end and shows none.
    EXPECT_EQ(doc.upper.VisibleCount(), c.typeRefRowsShown);
    EXPECT_EQ(Upper(doc, 0, 2), u"Real");
    ASSERT_TRUE(Select(doc, u"TypeDef(1)"));
    EXPECT_EQ(doc.upper.VisibleCount(), 0u) << c.typeRefs;
  }
}

TEST(MetadataTables, StringsEndAtTheHeapsEnd) {
  StringHeap strings;
  strings.bytes = {0, 0, 0, 0, 'T', 'a', 'i', 'l'};  // no terminator: the heap ends here
  TableStreamSpec tables;
  tables.rowCounts = {{kModule, 1}};
  ByteWriter rows;
  rows.U16(0).U16(4).U16(0).U16(0).U16(0);
  tables.rows = rows.Data();
  auto spec = test::StandardMetadata(tables, strings);
  spec.streams[2].data = {'J', 'u', 'n', 'k'};  // #US follows #Strings directly
  // The name at offset 4 has no terminator and is followed by Junk, yet Tail is shown rather than
  // TailJunk: string reads stop at the heap's end.
  Document doc = TableRow(Image(test::BuildMetadata(spec)), u"Module(1)", 0);
  EXPECT_EQ(Upper(doc, 0, 2), u"Tail");
  EXPECT_EQ(Lower(doc, 1, 4), u"Tail");
}

// ---- vtable fixups -------------------------------------------------------------------------

TEST(VTableFixupsView, EntriesAndSlotsOfBothWidths) {
  // Each fixup entry is 8 bytes: an RVA, a slot count and a type. The first uses 32-bit slots at
  // kSlotsRva. The other two share kSlotsRva + 8 and carry the 0x02 bit, so they read 8-byte slots
  // there.
  DotNetImageSpec spec;
  spec.metadata = TypicalMetadata();
  ByteWriter fixups;
  fixups.U32(test::kSlotsRva).U16(2).U16(0x0001);
  fixups.U32(test::kSlotsRva + 8).U16(2).U16(0x0006);
  fixups.U32(test::kSlotsRva + 8).U16(2).U16(0x000A);
  spec.vtableFixups = fixups.Data();
  ByteWriter slots;
  // Two 4-byte tokens serve the first entry, then two 8-byte slots serve the entries at kSlotsRva
  // + 8.
  slots.U32(0x06000001).U32(0x06000002).U64(0x06000003).U64(0x06000004);
  spec.slots = slots.Data();
  Document doc = Open(test::BuildDotNetImage(spec));
  ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  EXPECT_EQ(ChildLabels(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"),
            (std::vector<std::u16string>{u"MetaData", u"VTableFixups"}));
  ASSERT_TRUE(Select(doc, u"VTableFixups"));
  EXPECT_EQ(doc.nodeId, 0x304);
  ASSERT_EQ(doc.upper.VisibleCount(), 3u);
  EXPECT_EQ(Upper(doc, 0, 1), u"000010C0");
  EXPECT_EQ(Upper(doc, 0, 2), u"0002");
  EXPECT_EQ(Upper(doc, 0, 3), u"0001");
  EXPECT_EQ(Upper(doc, 0, 4), u"32 bit");
  EXPECT_EQ(Upper(doc, 1, 4), u"64 bit Transition from unmanaged code");
  SelectUpperRow(doc, 0);
  EXPECT_EQ(doc.lower.Columns()[1].title, u"Token");
  ASSERT_EQ(doc.lower.VisibleCount(), 2u);
  EXPECT_EQ(Lower(doc, 1, 1), u"06000002");
  SelectUpperRow(doc, 2);  // 64-bit slots: 8 bytes apart
  ASSERT_EQ(doc.lower.VisibleCount(), 2u);
  EXPECT_EQ(Lower(doc, 0, 1), u"06000003");
  EXPECT_EQ(Lower(doc, 1, 1), u"06000004");
}

// A count of 0xFFFF and a directory size of 0xFFFFFFF8 at CLI header offset 52, the VTableFixups
// size, are both bounded by the file. There is at most one entry and one slot per 8 bytes of
// image.
TEST(VTableFixupsView, HostileSizeAndCountEndAtTheFile) {
  DotNetImageSpec spec;
  spec.metadata = TypicalMetadata();
  ByteWriter fixups;
  fixups.U32(test::kSlotsRva).U16(0xFFFF).U16(0x0002);
  spec.vtableFixups = fixups.Data();
  Bytes image = test::BuildDotNetImage(spec);
  Put32(image, test::DotNetFileOffset(test::kCorHeaderRva) + 52, 0xFFFFFFF8u);  // VTableFixups size
  Document doc = Open(image);
  ASSERT_TRUE(Select(doc, u"VTableFixups"));
  const size_t entries = doc.upper.VisibleCount();
  EXPECT_GT(entries, 1u);
  EXPECT_LE(entries, image.size() / 8);
  SelectUpperRow(doc, 0);
  EXPECT_LE(doc.lower.VisibleCount(), image.size() / 8);
  EXPECT_EQ(Lower(doc, 0, 1), u"00000000");
}

// Type bits add texts in a fixed order: 0x01 gives 32 bit, 0x02 gives 64 bit, 0x04 the
// unmanaged-transition text and 0x08 the appdomain text, each later one after a space. 0x0E gives
// 64 bit followed by both texts, 0x04 alone starts with a space, and 0x10 sets none of these bits,
// so its text is empty.
TEST(VTableFixupsView, TypeTexts) {
  const std::pair<uint16_t, std::u16string_view> cases[] = {
      {0x01, u"32 bit"},
      {0x02, u"64 bit"},
      {0x05, u"32 bit Transition from unmanaged code"},
      {0x09, u"32 bit Transition from unmanaged & Current appdomain dispatches the call"},
      {0x0E, u"64 bit Transition from unmanaged code Transition from unmanaged & Current appdomain dispatches the call"},
      {0x04, u" Transition from unmanaged code"},
      {0x10, u""},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(dotnet::VTableFixupTypeText(type), text) << type;
}

// ---- dumps and edits --------------------------------------------------------------------------

TEST(DotNetDump, DescriptorDirectoriesAndStreams) {
  // DumpRegionFor maps an upper row of the current node to a file region. For the COM descriptor,
  // row 3 yields the whole metadata and row 6 the 8-byte Resources blob. Rows without a directory,
  // the strong-name row whose size runs past the file, and -1 yield nothing.
  DotNetImageSpec spec;
  spec.metadata = TypicalMetadata();
  spec.directories[1] = {0x1040, 8};        // Resources
  spec.directories[2] = {0x1040, 0x10000};  // StrongNameSignature: beyond the file
  Document doc = Open(test::BuildDotNetImage(spec));
  ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  const auto metadata = DumpRegionFor(doc, 3);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->suggestedName, u"DotNetMetaData");
  EXPECT_EQ(metadata->offset, test::DotNetFileOffset(test::kMetadataRva));
  EXPECT_EQ(metadata->length, spec.metadata.size());
  const auto resources = DumpRegionFor(doc, 6);
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->suggestedName, u"Resources");
  EXPECT_EQ(resources->length, 8u);
  for (int32_t row : {0, 4, 5, 7, 8, 12, 13, -1}) EXPECT_FALSE(DumpRegionFor(doc, row)) << row;

  ASSERT_TRUE(Select(doc, u"MetaData"));
  const auto strings = DumpRegionFor(doc, 11);
  ASSERT_TRUE(strings);
  EXPECT_EQ(strings->suggestedName, u"#Strings");
  // Stream headers start at 0x20 in the metadata root. The first is 12 bytes (offset, size and
  // "#~" padded to 4), so the second header's offset field is at 0x20 + 12.
  const uint32_t stringsOffset = test::Get32(spec.metadata, 0x20 + 12);  // second stream header
  EXPECT_EQ(strings->offset, test::DotNetFileOffset(test::kMetadataRva) + stringsOffset);
  // The stream-count row, the empty row and Reserved yield no region.
  for (int32_t row : {9, 15, 16}) EXPECT_FALSE(DumpRegionFor(doc, row)) << row;
}

// Writes go straight into doc.image at the field the cell shows. Row 0 is cb at the header start,
// row 6 column 3 is the Resources size at +28, and flag rows refuse edits. cb is set back to 0x48
// so the MetaData view still decodes.
TEST(DotNetEdit, CellsWriteTheirFields) {
  Document doc = Open(Image(TypicalMetadata()));
  const uint32_t cor = test::DotNetFileOffset(test::kCorHeaderRva);
  const uint32_t root = test::DotNetFileOffset(test::kMetadataRva);
  ASSERT_TRUE(Select(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 2, u"50"));
  EXPECT_EQ(doc.image.U32(cor), 0x50u);
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 6, 3, u"1234"));
  EXPECT_EQ(doc.image.U32(cor + 28), 0x1234u);
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 13, 2, u"1"));  // a flag row
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 2, u"48"));

  ASSERT_TRUE(Select(doc, u"MetaData"));
  // The version text is cut to the 12 bytes the root declares, starting at root + 16. The flags
  // and stream count at root + 28 therefore keep their values.
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 5, 2, u"v2.0.50727-and-more"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.image.Bytes(root + 16, 12).data()), 12), "v2.0.50727-a");
  EXPECT_EQ(doc.image.U32(root + 28), 0x00050000u);  // flags and stream count untouched
  // Row 11 column 3 is the #Strings size, the second field of the second stream header.
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 11, 3, u"77"));
  EXPECT_EQ(doc.image.U32(root + 0x20 + 12 + 4), 0x77u);
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 17, 2, u"3"));  // table stream Major
  // The table stream's offset is the first stream header's first field. Major is the byte after
  // its 4 reserved bytes.
  const uint32_t tables = root + test::Get32(TypicalMetadata(), 0x20);
  EXPECT_EQ(doc.image.U8(tables + 4), 3u);
}

}  // namespace
}  // namespace torv
