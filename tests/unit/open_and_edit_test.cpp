/*
 * Exercises the path from a file on disk to an edited and saved image. OpenDocument reads a file
 * into a Document, and LoadDocument builds one straight from bytes. SelectNode and ChangeFilter
 * choose what the upper list shows, and WriteCellValue turns typed hexadecimal into the bytes of
 * the field behind a cell. SaveImageBytes or platform::WriteFileAtomic then write the image back.
 * The helpers build a small PE32 image with one .text section and put it in a temporary file, so
 * most tests start from known bytes; further tests cover the path-string helpers and the cli
 * formatters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/cli_output.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/platform.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::SectionSpec;

// Builds the shared fixture: a PE32 image whose e_lfanew is 0xF8 and whose single .text section
// holds 0x200 copies of one byte. Tests compare doc.image.Size() with a fresh Executable().size(),
// so they rely on each call building the same bytes.
Bytes Executable() {
  SectionSpec text{".text"};
  text.data = Bytes(0x200, 0xC3);
  return PeBuilder::Pe32().Lfanew(0xF8).AddSection(text).Build();
}

// Writes the bytes with the test support helper and returns the path in UTF-16, the form
// OpenDocument and the platform layer take. The status-bar checks expect the written file name to
// carry a torv-test- prefix.
std::u16string TempPath(const std::string& name, const Bytes& bytes) {
  return Utf8ToUtf16(test::WriteTempFile(name, bytes));
}

// Reads the file again with the platform layer, apart from any Document, so a save can be checked
// against what reached the disk.
Bytes ReadBack(const std::u16string& path) {
  auto contents = platform::ReadWholeFile(path);
  return contents.bytes;
}

// Opening records the path without its quotes and shows only the file name in the status bar. It
// also loads every byte and leaves node id 0x100 selected, which FormatJson later prints as 256.
TEST(Open, ReadsTheFileAndNamesItInTheStatusBar) {
  Document doc;
  const auto path = TempPath("open-ok.exe", Executable());
  EXPECT_EQ(OpenDocument(doc, u"\"" + path + u"\""), OpenStatus::Opened);  // surrounding quotes are stripped
  EXPECT_EQ(doc.path, path);
  EXPECT_EQ(doc.status.message, u"torv-test-open-ok.exe");
  EXPECT_EQ(doc.image.Size(), Executable().size());
  EXPECT_EQ(doc.nodeId, 0x100);
}

// A failed open must not disturb the loaded document. A missing file reports CannotOpen with an
// error text, an empty file reports Empty, and an empty path reports EmptyPath. In each case the
// path, tree and image stay those of the first good open.
TEST(Open, FailuresLeaveThePreviousDocumentInPlace) {
  Document doc;
  const auto good = TempPath("open-previous.exe", Executable());
  ASSERT_EQ(OpenDocument(doc, good), OpenStatus::Opened);
  const size_t nodes = doc.tree.Count();

  EXPECT_EQ(OpenDocument(doc, good + u".missing"), OpenStatus::CannotOpen);
  EXPECT_EQ(doc.status.message, u"Err: Could not open the file");
  EXPECT_EQ(doc.path, good);
  EXPECT_EQ(doc.tree.Count(), nodes);
  EXPECT_EQ(doc.image.Size(), Executable().size());

  // The empty file exists, so the status bar names it even though the document keeps the previous
  // image.
  const auto empty = TempPath("open-empty.exe", {});
  EXPECT_EQ(OpenDocument(doc, empty), OpenStatus::Empty);
  EXPECT_EQ(doc.status.message, u"torv-test-open-empty.exe");
  EXPECT_EQ(doc.path, good);
  EXPECT_EQ(doc.image.Size(), Executable().size());

  EXPECT_EQ(OpenDocument(doc, u""), OpenStatus::EmptyPath);
  EXPECT_EQ(doc.path, good);
}

// StripQuotes drops one enclosing pair of quotes and yields empty for an unmatched opening quote.
// CommandLinePath joins a bare name to the folder without doubling a trailing backslash, leaves
// names that already carry a folder as they are, and gives empty for an empty name. Results longer
// than the limit are cut to 259 characters: 300 in, 259 out.
TEST(Open, PathRules) {
  EXPECT_EQ(StripQuotes(u"\"C:\\a b\\c.exe\""), u"C:\\a b\\c.exe");
  EXPECT_EQ(StripQuotes(u"\"x"), u"");
  EXPECT_EQ(StripQuotes(u"C:\\x.exe"), u"C:\\x.exe");
  EXPECT_EQ(CommandLinePath(u"calc.exe", u"C:\\tools"), u"C:\\tools\\calc.exe");
  EXPECT_EQ(CommandLinePath(u"calc.exe", u"C:\\"), u"C:\\calc.exe");
  EXPECT_EQ(CommandLinePath(u"D:\\bin\\my app.exe", u"C:\\tools"), u"D:\\bin\\my app.exe");  // not split at blanks
  EXPECT_EQ(CommandLinePath(std::u16string(300, u'a'), u"C:").size(), 259u);
  EXPECT_EQ(CommandLinePath(u"", u"C:\\"), u"");
  // Forward slashes and drive-relative names already name a folder.
  EXPECT_EQ(CommandLinePath(u"C:/dir/x.exe", u"C:\\tools"), u"C:/dir/x.exe");
  EXPECT_EQ(CommandLinePath(u"/tmp/x.exe", u"Z:\\"), u"/tmp/x.exe");
  EXPECT_EQ(CommandLinePath(u"D:x.exe", u"C:\\tools"), u"D:x.exe");
  EXPECT_EQ(FileNameOf(u"C:\\dir\\file.dll"), u"file.dll");
  EXPECT_EQ(FileNameOf(u"file.dll"), u"file.dll");
  EXPECT_EQ(WindowTitle(u"C:\\x.exe"), u"TORV - C:\\x.exe");
  EXPECT_EQ(WindowTitle(std::u16string(300, u'p')).size(), 259u);
}

// Row 30 of the DOS header list maps to the dword at 0x3C, rows 1 and 2 to the words at 0x02 and
// 0x04, and column 2 holds the value. The text is read as hexadecimal and cut to the field's
// width, and a non-hex text writes 0. The Comment column, an empty text, a row past the list and
// the lower list all refuse the write.
TEST(WriteCellValue, WritesTheFieldBehindTheCell) {
  Document doc;
  LoadDocument(doc, u"t.exe", Executable());  // "DOS Header" is shown
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 30, 2, u"100"));
  EXPECT_EQ(doc.image.U32(0x3C), 0x100u);
  EXPECT_EQ(doc.upper.CellText(30, 2), u"100");  // the cell shows the text as typed

  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 2, u"FFFF1"));  // cut to the field's 16 bits
  EXPECT_EQ(doc.image.U16(0x02), 0xFFF1);
  EXPECT_EQ(doc.image.U16(0x04), 3);  // the next field is untouched

  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 2, 2, u"zz"));  // not hexadecimal: 0
  EXPECT_EQ(doc.image.U16(0x04), 0);

  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 2, 3, u"12"));  // the Comment has no field
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 2, 2, u""));    // an empty text does nothing
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 99, 2, u"1"));  // no such row
  EXPECT_FALSE(WriteCellValue(doc, ListId::Lower, 0, 2, u"1"));
}

// The row argument is a list index, not a visible position. With only e_res2 left by the filter,
// position 0 holds index 20, and writing index 20 lands at 0x28. The word at 0x02 keeps its built
// value.
TEST(WriteCellValue, UnderAFilterTheEditGoesToTheRowOfItsIndex) {
  Document doc;
  LoadDocument(doc, u"t.exe", Executable());
  ChangeFilter(doc, ListId::Upper, u"e_res2");
  ASSERT_EQ(doc.upper.IndexAt(0), 20);
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, doc.upper.IndexAt(0), 2, u"ABCD"));
  EXPECT_EQ(doc.image.U16(0x28), 0xABCD);
  EXPECT_EQ(doc.image.U16(0x02), 0x90);  // the first row of the whole list is untouched
}

// A four-byte file still lists fields up to 0x3C. A write whose field would reach past the image
// is refused and the image does not grow, while the word at offset 2 fits inside the four bytes
// and is accepted.
TEST(WriteCellValue, NeverWritesPastTheFile) {
  Document doc;
  LoadDocument(doc, u"t.exe", Bytes{'M', 'Z', 0, 0});  // fields beyond byte 4 are padding, not file
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 30, 2, u"1"));
  EXPECT_EQ(doc.image.Size(), 4u);
  EXPECT_TRUE(WriteCellValue(doc, ListId::Upper, 1, 2, u"7"));
}

// Edits the first NT Header row through the view, writes the whole image back over its own path,
// and checks that a fresh Document shows the edit as eight hex digits. It also checks that the
// file kept its size.
TEST(Save, EditSaveReopenReadsTheSameField) {
  const auto path = TempPath("save-roundtrip.exe", Executable());
  Document doc;
  ASSERT_EQ(OpenDocument(doc, path), OpenStatus::Opened);
  SelectNode(doc, doc.tree.Find(u"NT Header"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 0, 2, u"4550"));
  // Offset 0 with length Size() saves the whole image; the status must be Ok before reopening
  // means anything.
  ASSERT_EQ(SaveImageBytes(doc.image, doc.path, 0, doc.image.Size()), platform::WriteStatus::Ok);
  Document reopened;
  ASSERT_EQ(OpenDocument(reopened, path), OpenStatus::Opened);
  SelectNode(reopened, reopened.tree.Find(u"NT Header"));
  EXPECT_EQ(reopened.upper.CellText(0, 2), u"00004550");
  EXPECT_EQ(ReadBack(path).size(), Executable().size());
}

// WriteFileAtomic is aimed at a path that is an existing directory, so its final replace cannot
// succeed. The directory's content must survive, and nothing else may be left beside it. A target
// inside a folder that does not exist fails earlier, with CannotCreate.
TEST(Save, AFailedWriteLeavesTheTargetIntact) {
  namespace fs = std::filesystem;
  const fs::path dir = test::ProcessTempPath() / "torv-test-save-dir";
  fs::remove_all(dir);
  fs::create_directories(dir / "occupied");  // a directory where the file should go: the replace fails
  std::ofstream(dir / "occupied" / "keep.txt") << "keep";
  const auto target = Utf8ToUtf16((dir / "occupied").string());
  const Bytes data(100, 0x41);
  EXPECT_NE(platform::WriteFileAtomic(target, data), platform::WriteStatus::Ok);
  EXPECT_TRUE(fs::exists(dir / "occupied" / "keep.txt"));
  size_t leftovers = 0;
  // Counts every entry other than occupied; a temporary file left behind by the failed write would
  // raise the count above 0.
  for (const auto& entry : fs::directory_iterator(dir)) leftovers += entry.path().filename() != "occupied";
  EXPECT_EQ(leftovers, 0u);  // no temporary file is left behind
  EXPECT_EQ(platform::WriteFileAtomic(Utf8ToUtf16((dir / "missing" / "x.bin").string()), data),
            platform::WriteStatus::CannotCreate);
  fs::remove_all(dir);
}

// Setting the first byte to 'X' makes the magic the little-endian word 0x5A58, built from 0x58
// then 0x5A. FormatList tags it red and a zero field grey, FormatJson keys each mark by column
// index, and FormatTree leaves out the NT Header branch because the magic is not MZ. The untouched
// image shows the nested NT header branch.
TEST(CliOutput, ListsShowMarksAsTagsAndJson) {
  Document doc;
  Bytes bytes = Executable();
  bytes[0] = 'X';
  LoadDocument(doc, u"t.exe", bytes);
  const std::string text = cli::FormatList(doc, ListId::Upper, cli::MarkStyle::Tags);
  EXPECT_NE(text.find("Indx  Member"), std::string::npos);
  EXPECT_NE(text.find("5A58 [red]"), std::string::npos);
  EXPECT_NE(text.find("0000 [grey]"), std::string::npos);
  const std::string json = cli::FormatJson(doc, true);
  EXPECT_NE(json.find("\"nodeId\": 256"), std::string::npos);
  EXPECT_NE(json.find("{\"index\": 0, \"cells\": [\"e_magic\", \"5A58\", \"XZ\"], \"marks\": {\"2\": \"red\"}}"),
            std::string::npos);
  EXPECT_EQ(cli::FormatTree(doc).find("NT Header"), std::string::npos);  // not MZ: no NT headers
  Document pe;
  LoadDocument(pe, u"t.exe", Executable());
  EXPECT_NE(cli::FormatTree(pe).find("NT Header\n  File Header\n  Optional Header\n    Data Directories\n"),
            std::string::npos);
}

TEST(CliOutput, ControlCharactersFromTheFileNeverReachTheTerminal) {
  Document doc;
  Bytes bytes = Executable();
  bytes[0] = 0x1B;  // ESC in the magic
  LoadDocument(doc, u"t.exe", bytes);
  const std::string text = cli::FormatList(doc, ListId::Upper, cli::MarkStyle::Tags);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(cli::FormatJson(doc, true).find("\\u001b"), std::string::npos);
}

}  // namespace
}  // namespace torv
