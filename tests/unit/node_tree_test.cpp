/*
 * Checks that loading an image builds the expected navigation tree and status bar facts. Each test
 * makes bytes with PeBuilder, sometimes patches header fields with Put16 or Put32, and loads them
 * through the Load helper into a fresh Document. It then inspects the tree (labels in display
 * order, parents, levels, expansion, selection), IconForLabel, or the StatusParts entries. The
 * helpers only read a Document that is already loaded, so every check sees the state that
 * LoadDocument left behind.
 */
#include <gtest/gtest.h>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::SectionSpec;

// The one section given to most images here, so the tests vary the headers and not the section
// contents.
SectionSpec TextSection() { return test::FilledSection(".text", 0x60000020, 0xCC); }

// Bytes(bytes) hands LoadDocument its own copy, so the caller's vector stays intact and can be
// patched and loaded again, as the directory-count test does.
Document Load(const Bytes& bytes) {
  Document doc;
  LoadDocument(doc, u"C:\\samples\\test.exe", Bytes(bytes));
  return doc;
}

// Labels come in DisplayOrder, not in node index order, so the expected lists compare what the
// tree shows from top to bottom.
std::vector<std::u16string> Labels(const Document& doc) {
  std::vector<std::u16string> out;
  for (int n : doc.tree.DisplayOrder()) out.push_back(doc.tree.Node(n).label);
  return out;
}

// Find returns a negative index when no node carries the label.
bool HasNode(const Document& doc, std::u16string_view label) { return doc.tree.Find(label) >= 0; }

TEST(BuildTree, OrdinaryExecutableHasHeadersDirectoriesAndScans) {
  // Entry 1 of the data directory is the import table, which is where DIRECTORY_ENTRY_IMPORT in
  // the expected list comes from; no other directory is set.
  const Document doc = Load(PeBuilder::Pe32().AddSection(TextSection()).Directory(1, 0x1000, 40).Build());
  const std::vector<std::u16string> expected = {
      u"DOS Header",       u"NT Header", u"File Header", u"Optional Header", u"Data Directories",
      u"Section Headers",  u"DIRECTORY_ENTRY_IMPORT",     u"Strings in file", u"ASCII",
      u"UNICODE",          u"URL",       u"Registry",    u"Suspicious",      u"Identification",
      u"Entropy",          u"File map",  u"Disassembly", u"Import references"};
  EXPECT_EQ(Labels(doc), expected);
  EXPECT_EQ(doc.tree.Node(doc.tree.Find(u"Data Directories")).parent, doc.tree.Find(u"Optional Header"));
  EXPECT_EQ(doc.tree.Node(doc.tree.Find(u"File Header")).level, 2);
  EXPECT_TRUE(doc.tree.Node(doc.tree.Find(u"NT Header")).expanded);
  EXPECT_EQ(doc.nodeId, 0x100);  // "DOS Header" is selected after the build
  EXPECT_EQ(doc.tree.Selected(), doc.tree.Find(u"DOS Header"));
}

TEST(BuildTree, NodeIcons) {
  struct Case {
    std::u16string_view label;
    int icon;
  };
  // Labels without an icon of their own, such as the architecture, global pointer and Reserved
  // entries, share 0 with the plain header nodes.
  const Case cases[] = {{u"Rich Header", 31},        {u"File Header", 1},
                        {u"Optional Header", 1},     {u"Data Directories", 2},
                        {u"Section Headers", 3},     {u"DIRECTORY_ENTRY_EXPORT", 4},
                        {u"DIRECTORY_ENTRY_IMPORT", 5}, {u"DIRECTORY_ENTRY_IAT", 5},
                        {u"DIRECTORY_ENTRY_RESOURCE", 6}, {u"DIRECTORY_ENTRY_EXCEPTION", 7},
                        {u"DIRECTORY_ENTRY_SECURITY", 8}, {u"DIRECTORY_ENTRY_BASERELOC", 9},
                        {u"DIRECTORY_ENTRY_DEBUG", 10},  {u"DIRECTORY_ENTRY_TLS", 11},
                        {u"DIRECTORY_ENTRY_LOAD_CONFIG", 12}, {u"DIRECTORY_ENTRY_BOUND_IMPORT", 13},
                        {u"DIRECTORY_ENTRY_DELAY_IMPORT", 14}, {u"DIRECTORY_ENTRY_COM_DESCRIPTOR", 15},
                        {u"AppManifest", 30},         {u"URL", 27},
                        {u"Registry", 28},            {u"Suspicious", 29},
                        {u"Strings in file", 16},     {u"ASCII", 16},
                        {u"UNICODE", 16},             {u"DOS Header", 0},
                        {u"NT Header", 0},            {u"DIRECTORY_ENTRY_ARCHITECTURE", 0},
                        {u"DIRECTORY_ENTRY_GLOBALPTR", 0}, {u"Reserved", 0}};
  // The label is streamed so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(IconForLabel(c.label), c.icon) << Utf16ToUtf8(c.label);
}

TEST(BuildTree, RichHeaderNodeOnlyWhenLfanewAbove0x80) {
  // At exactly 0x80 there is no node, and eight bytes more makes it appear, so the gate is
  // strictly above 0x80.
  EXPECT_FALSE(HasNode(Load(PeBuilder::Pe32().Lfanew(0x80).AddSection(TextSection()).Build()), u"Rich Header"));
  EXPECT_TRUE(HasNode(Load(PeBuilder::Pe32().Lfanew(0x88).AddSection(TextSection()).Build()), u"Rich Header"));
}

TEST(BuildTree, DirectoryNodesFollowTheCountAndNonZeroEntries) {
  auto pe = PeBuilder::Pe32().AddSection(TextSection());
  // All 16 entries get a non-zero RVA and size 8, so every entry within the count is a candidate
  // node.
  for (int i = 0; i < 16; ++i) pe.Directory(i, 0x1000 + i, 8);
  Bytes bytes = pe.Build();
  // In the PE32 optional header, NumberOfRvaAndSizes sits 92 bytes in; it is patched after Build
  // so the table itself stays at 16 entries.
  const uint32_t countOffset = pe.OptionalHeaderOffset() + 92;
  Put32(bytes, countOffset, 20);  // more than 16: at most 16 nodes
  Document doc = Load(bytes);
  // Reserved is entry 15 and COM_DESCRIPTOR is entry 14, so finding both shows a count of 20 is
  // clamped to 16 rather than rejected.
  EXPECT_TRUE(HasNode(doc, u"Reserved"));
  EXPECT_TRUE(HasNode(doc, u"DIRECTORY_ENTRY_COM_DESCRIPTOR"));
  // A count of 3 covers entries 0 to 2 (export, import, resource); the exception table is entry 3
  // and must be absent.
  Put32(bytes, countOffset, 3);  // only the first three are looked at
  doc = Load(bytes);
  EXPECT_TRUE(HasNode(doc, u"DIRECTORY_ENTRY_RESOURCE"));
  EXPECT_FALSE(HasNode(doc, u"DIRECTORY_ENTRY_EXCEPTION"));

  // A directory with RVA 0 but a size still gets its node.
  doc = Load(PeBuilder::Pe32().AddSection(TextSection()).Directory(6, 0, 8).Build());
  EXPECT_TRUE(HasNode(doc, u"DIRECTORY_ENTRY_DEBUG"));
}

TEST(BuildTree, FileTypeInTheStatusBar) {
  struct Case {
    const char* name;
    PeBuilder pe;
    std::u16string_view type;
    int icon;
  };
  // The .Net gate is on the COM descriptor (entry 14) size: 0x47 still reads as a plain DLL and
  // 0x48 adds "(.Net)". A DLL flag outranks the native subsystem that would otherwise mean a
  // driver.
  const Case cases[] = {
      {"exe", PeBuilder::Pe32(), u"EXE", 32},
      {"dll", PeBuilder::Pe32().Dll(), u"DLL", 33},
      {"dll .net size 0x47", PeBuilder::Pe32().Dll().Directory(14, 0x2000, 0x47), u"DLL", 33},
      {"dll .net size 0x48", PeBuilder::Pe32().Dll().Directory(14, 0x2000, 0x48), u"DLL(.Net)", 33},
      {"exe .net", PeBuilder::Pe32().Directory(14, 0x2000, 0x48), u"EXE(.Net)", 32},
      {"driver", PeBuilder::Pe32Plus().Subsystem(1), u"Driver", 34},
      {"dll wins over native", PeBuilder::Pe32().Dll().Subsystem(1), u"DLL", 33},
  };
  for (const auto& c : cases) {
    // The builder is copied because the cases are const and AddSection is called on a builder that
    // can be changed.
    auto pe = c.pe;
    const Document doc = Load(pe.AddSection(TextSection()).Build());
    const auto parts = StatusParts(doc);
    EXPECT_EQ(parts[1].value, c.type) << c.name;
    EXPECT_EQ(parts[1].icon, c.icon) << c.name;
  }
}

TEST(BuildTree, StatusFactsOfAPe32PlusFile) {
  const Document doc = Load(PeBuilder::Pe32Plus().Subsystem(1).AddSection(TextSection()).Build());
  // A PE32+ image with subsystem 1 sets both flags that the status parts below are drawn from.
  EXPECT_TRUE(doc.image.is64);
  EXPECT_TRUE(doc.image.isDriver);
  const auto parts = StatusParts(doc);
  EXPECT_EQ(parts[0].value, u"");  // the file name is set by the open, not by LoadDocument
  EXPECT_EQ(parts[2].value, u"x64");
  EXPECT_EQ(parts[2].icon, 26);
  // Parts carry a label besides the value; the machine part is the one checked for it here.
  EXPECT_EQ(parts[3].label, u"Machine: ");
  EXPECT_EQ(parts[3].value, u"AMD64 (K8)");
  EXPECT_EQ(parts[4].value, u"1");
  EXPECT_EQ(parts[5].value, u"0x140000000");
}

TEST(BuildTree, NotAPeFileHasOnlyTheDosHeaderScansAndEntropy) {
  Bytes bytes = PeBuilder::Pe32().AddSection(TextSection()).Build();
  // Swapping the signature to "ZM" makes the file no PE, so everything that needs NT headers drops
  // out of the tree.
  bytes[0] = 'Z';
  bytes[1] = 'M';
  Document doc = Load(bytes);
  EXPECT_EQ(Labels(doc), (std::vector<std::u16string>{u"DOS Header", u"Strings in file", u"ASCII", u"UNICODE",
                                                       u"URL", u"Registry", u"Suspicious", u"Entropy"}));
  const auto parts = StatusParts(doc);
  // The type part falls back to "N/A" with icon 0 when the file is no PE.
  EXPECT_EQ(parts[1].value, u"N/A");
  EXPECT_EQ(parts[1].icon, 0);
  EXPECT_EQ(parts[2].value, u"");  // no bitness, machine or image base of another file
  EXPECT_EQ(parts[5].value, u"");
}

TEST(BuildTree, TenByteFileShowsItsDosHeaderWithZeros) {
  Bytes bytes = {'M', 'Z', 1, 2, 3, 4, 5, 6, 7, 8};
  Document doc = Load(bytes);
  ASSERT_TRUE(HasNode(doc, u"DOS Header"));
  // The DOS header view keeps its full 31 rows although the file holds only 10 bytes.
  EXPECT_EQ(doc.upper.VisibleCount(), 31u);
  // Byte 8 is 7 and byte 9 is 8; read little-endian they give 0x0807.
  EXPECT_EQ(doc.upper.CellText(4, 2), u"0807");  // e_cparhdr from bytes 8 and 9
  EXPECT_EQ(doc.upper.CellText(5, 2), u"0000");  // beyond the file: zeros
}

TEST(BuildTree, YaraNodeFollowsIdentificationOnlyWhenRulesAreConfigured) {
  const Bytes bytes = PeBuilder::Pe32().AddSection(TextSection()).Build();
  EXPECT_FALSE(HasNode(Load(bytes), u"YARA"));
  Document doc;
  // The rule paths must be set before LoadDocument, since the tree is built during the load.
  doc.scanSettings.yaraRulePaths = {u"/rules"};
  LoadDocument(doc, u"C:\\samples\\test.exe", Bytes(bytes));
  const auto labels = Labels(doc);
  ASSERT_GE(labels.size(), 6u);
  // YARA comes last, right after Import references, and sits at level 1 like the other top-level
  // nodes.
  EXPECT_EQ(std::vector(labels.end() - 6, labels.end()),
            (std::vector<std::u16string>{u"Identification", u"Entropy", u"File map", u"Disassembly",
                                         u"Import references", u"YARA"}));
  EXPECT_EQ(doc.tree.Node(doc.tree.Find(u"YARA")).level, 1);
  // A file that is no PE image: the user's rules still apply, identification does not.
  Document text;
  text.scanSettings.yaraRulePaths = {u"/rules"};
  // 200 bytes of 'x' have no MZ signature, so the image is no PE.
  LoadDocument(text, u"notes.txt", Bytes(200, 'x'));
  EXPECT_EQ(Labels(text).back(), u"YARA");
  EXPECT_EQ(Labels(text)[Labels(text).size() - 2], u"Entropy");  // "Entropy" on any file
  EXPECT_FALSE(HasNode(text, u"Identification"));
  EXPECT_FALSE(HasNode(text, u"File map"));
}

TEST(BuildTree, UnreadableFirstSectionHeaderStopsAfterDataDirectories) {
  auto pe = PeBuilder::Pe32().AddSection(TextSection());
  Bytes bytes = pe.Build();
  // The file is cut to 0x200 bytes before SizeOfOptionalHeader is patched, so the section table
  // now lies beyond the data.
  bytes.resize(0x200);
  Put16(bytes, pe.NtOffset() + 20, 0xF000);  // SizeOfOptionalHeader pushes the table off the page
  const Document doc = Load(bytes);
  const auto labels = Labels(doc);
  ASSERT_GE(labels.size(), 4u);
  // No Section Headers node follows Data Directories; the tree goes straight on to the nodes that
  // need no section table.
  EXPECT_EQ(labels[labels.size() - 4], u"Data Directories");
  EXPECT_EQ(labels[labels.size() - 3], u"Identification");  // the identification and picture nodes still follow
  EXPECT_EQ(labels.back(), u"File map");
  // The type is still worked out from the headers that could be read.
  EXPECT_EQ(StatusParts(doc)[1].value, u"EXE");
}

TEST(BuildTree, HugeOrNegativeLfanewIsNotAPe) {
  // The three values are just under 2^31, 2^31, and all ones; each lies far past the file's end or
  // is negative as a signed 32-bit value.
  for (uint32_t lfanew : {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu}) {
    Bytes bytes = PeBuilder::Pe32().AddSection(TextSection()).Build();
    // e_lfanew is the DOS header field at 0x3C.
    Put32(bytes, 0x3C, lfanew);
    const Document doc = Load(bytes);
    EXPECT_FALSE(HasNode(doc, u"NT Header")) << lfanew;
    EXPECT_TRUE(HasNode(doc, u"DOS Header"));
    // The header gate also keeps the DOS header view empty.
    EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  }
}

TEST(NodeInfoTip, RichHeaderIsExperimental) {
  // Only the Rich Header label gets the marker appended; other labels come back unchanged.
  EXPECT_EQ(NodeInfoTip(u"Rich Header"), u"Rich Header (Experimental!)");
  EXPECT_EQ(NodeInfoTip(u"DOS Header"), u"DOS Header");
}

}  // namespace
}  // namespace torv
