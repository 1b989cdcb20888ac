// Opening maps the file copy-on-write: edits stay in memory until saved, a
// save onto the mapped file itself writes the bytes of the view, and a file
// cut short by another program while it is open reads zeros instead of
// ending the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Headers, then 16 pages of section data holding strings, so that the views
// and the string scans touch pages past the first.
Bytes SeveralPages() {
  SectionSpec data{".data"};
  data.characteristics = 0xC0000040;
  data.data = Bytes(0x10000, 0);
  for (size_t at = 0; at + 32 < data.data.size(); at += 0x800) {
    const std::string text = "http://example.com/page" + std::to_string(at);
    std::copy(text.begin(), text.end(), data.data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return PeBuilder::Pe32().Lfanew(0x80).AddSection(data).Build();
}

std::u16string TempPath(const std::string& name, const Bytes& bytes) {
  return Utf8ToUtf16(test::WriteTempFile(name, bytes));
}

Bytes OnDisk(const std::u16string& path) { return platform::ReadWholeFile(path).bytes; }

// Every node's rows and the first rows' details, read cell by cell.
size_t ReadEveryView(Document& doc) {
  size_t characters = 0;
  for (size_t node = 0; node < doc.tree.Count(); ++node) {
    SelectNode(doc, static_cast<int>(node));
    for (size_t row = 0; row < doc.upper.VisibleCount() && row < 64; ++row)
      for (size_t column = 0; column < doc.upper.Columns().size(); ++column)
        characters += doc.upper.CellText(row, column).size();
    for (int64_t row = 0; row < 4 && static_cast<size_t>(row) < doc.upper.VisibleCount(); ++row)
      SelectUpperRow(doc, row);
  }
  return characters;
}

TEST(MappedOpen, EditsStayInMemoryAndCopiesAreIndependent) {
  const Bytes original = SeveralPages();
  const auto path = TempPath("mapped-private.exe", original);
  Document doc;
  ASSERT_EQ(OpenDocument(doc, path), OpenStatus::Opened);
  EXPECT_TRUE(doc.image.MapsFile(path));
  EXPECT_FALSE(doc.image.MapsFile(path + u".other"));
  EXPECT_EQ(doc.image.Size(), original.size());
  EXPECT_EQ(doc.image.PaddedSize() % kPageSize, 0u);
  // The end of the last page reads zeros, as the padded buffer always did.
  EXPECT_EQ(doc.image.U32(doc.image.PaddedSize() - 4), 0u);

  ASSERT_TRUE(doc.image.WriteLE(0x3000, 4, 0xDEADBEEF));
  EXPECT_EQ(doc.image.U32(0x3000), 0xDEADBEEFu);
  EXPECT_EQ(OnDisk(path), original);  // nothing reaches the file before a save

  FileImage copy = doc.image;
  EXPECT_FALSE(copy.MapsFile(path));
  ASSERT_TRUE(copy.WriteLE(0x3000, 4, 0x11111111));
  EXPECT_EQ(doc.image.U32(0x3000), 0xDEADBEEFu);
  EXPECT_EQ(copy.U32(0x3000), 0x11111111u);
  EXPECT_EQ(copy.PaddedSize(), doc.image.PaddedSize());

  FileImage moved = std::move(copy);
  EXPECT_FALSE(copy.Loaded());
  EXPECT_EQ(moved.U32(0x3000), 0x11111111u);
}

TEST(MappedOpen, SavingOntoTheMappedFileWritesTheBytesOfTheView) {
  const Bytes original = SeveralPages();
  const auto path = TempPath("mapped-save.exe", original);
  Document doc;
  ASSERT_EQ(OpenDocument(doc, path), OpenStatus::Opened);
  Bytes expected = original;

  // Save: the whole image over its own file, twice, with an edit before each.
  for (const uint32_t value : {0x01020304u, 0x0A0B0C0Du}) {
    ASSERT_TRUE(doc.image.WriteLE(0x2FFE, 4, value));  // across a page boundary
    for (int i = 0; i < 4; ++i) expected[0x2FFE + i] = static_cast<uint8_t>(value >> (8 * i));
    ASSERT_EQ(SaveImageBytes(doc.image, doc.path, 0, doc.image.Size()), platform::WriteStatus::Ok);
    EXPECT_EQ(OnDisk(path), expected);
    EXPECT_EQ(doc.image.FileBytes().size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), doc.image.FileBytes().begin()));
  }

  // Dump a slice onto the open file itself: the file becomes the slice, the
  // image shown stays whole.
  ASSERT_EQ(SaveImageBytes(doc.image, path, 0x2000, 0x1800), platform::WriteStatus::Ok);
  EXPECT_EQ(OnDisk(path), Bytes(expected.begin() + 0x2000, expected.begin() + 0x3800));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), doc.image.FileBytes().begin()));
  EXPECT_GT(ReadEveryView(doc), 0u);

  // Outside the file nothing is written.
  EXPECT_EQ(SaveImageBytes(doc.image, path, doc.image.Size() - 1, 2), platform::WriteStatus::WriteFailed);
}

TEST(MappedOpen, AFileCutShortWhileOpenNeverEndsTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to cut a mapped file short";
#endif
  const Bytes original = SeveralPages();
  const auto path = TempPath("mapped-cut.exe", original);
  Document doc;
  ASSERT_EQ(OpenDocument(doc, path), OpenStatus::Opened);
  const size_t before = ReadEveryView(doc);
  EXPECT_FALSE(doc.image.PagesLost());

  // Another program cuts the file to 100 bytes: the pages past the new end
  // are gone.
  std::error_code error;
  std::filesystem::resize_file(std::filesystem::path(Utf16ToUtf8(path)), 100, error);
  ASSERT_FALSE(error);
  const auto bytes = doc.image.FileBytes();
  const uint64_t sum = std::accumulate(bytes.begin(), bytes.end(), uint64_t{0});
  EXPECT_LT(sum, std::accumulate(original.begin(), original.end(), uint64_t{0}));
  EXPECT_GT(ReadEveryView(doc), 0u);
  EXPECT_NE(ReadEveryView(doc), before);
  Refresh(doc);
  EXPECT_GT(ReadEveryView(doc), 0u);
  EXPECT_TRUE(doc.image.PagesLost());
  EXPECT_EQ(doc.image.U8(0x5000), 0u);                         // a lost page reads zeros
  EXPECT_EQ(doc.image.U16(0), 0x5A4Du);                        // the first page's start is still there
  EXPECT_TRUE(doc.image.WriteLE(0x6000, 4, 0x12345678));  // and a lost page can be edited
  EXPECT_EQ(doc.image.U32(0x6000), 0x12345678u);
  // Saving writes what the image now holds.
  ASSERT_EQ(SaveImageBytes(doc.image, path, 0, doc.image.Size()), platform::WriteStatus::Ok);
  EXPECT_EQ(OnDisk(path).size(), original.size());
}

TEST(MappedOpen, ManyOpenFilesAllLoadAndReadAlike) {
  const Bytes original = SeveralPages();
  const auto path = TempPath("mapped-many.exe", original);
  // More images than the views the platform lists at once: the rest are read.
  std::vector<FileImage> images(300);
  for (FileImage& image : images) ASSERT_EQ(OpenFileImage(path, image), platform::ReadStatus::Ok);
  for (const FileImage& image : images) {
    ASSERT_EQ(image.Size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), image.FileBytes().begin()));
  }
  FileImage empty;
  EXPECT_EQ(OpenFileImage(TempPath("mapped-empty.exe", {}), empty), platform::ReadStatus::Ok);
  EXPECT_FALSE(empty.Loaded());
  EXPECT_EQ(OpenFileImage(path + u".missing", empty), platform::ReadStatus::CannotOpen);
}

#ifndef _WIN32
// A SIGBUS outside the views TORV lists ends the program as it always did.
TEST(MappedOpenDeathTest, AFaultOutsideTheViewsStillEndsTheProgram) {
  const auto path = TempPath("mapped-foreign.bin", Bytes(0x3000, 0x41));
  FileImage image;
  ASSERT_EQ(OpenFileImage(path, image), platform::ReadStatus::Ok);  // the handler is in place
  const std::string native = Utf16ToUtf8(path);
  EXPECT_EXIT(
      {
        const int fd = ::open(native.c_str(), O_RDONLY);
        auto* view = static_cast<volatile uint8_t*>(::mmap(nullptr, 0x3000, PROT_READ, MAP_SHARED, fd, 0));
        if (::ftruncate(::open(native.c_str(), O_RDWR), 0) != 0) _exit(3);
        (void)view[0x2000];
        _exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(raise(SIGBUS), testing::KilledBySignal(SIGBUS), "");
}
#endif

}  // namespace
}  // namespace torv
