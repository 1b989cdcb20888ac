// The fuzz harness must put the input where the parser under test looks:
// a mistake here would leave a target fuzzing nothing but the DOS header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "fuzz/harness/directory_image.h"
#include "views/views.h"

namespace torv::fuzz {
namespace {

// Byte i is (i*7+3) mod 256, e.g. byte 0x41 is 0xCA. Because 7 is odd, no value repeats within 256
// bytes, so a read from a shifted position shows as a wrong value.
std::vector<uint8_t> Payload(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

// The prologue followed by the payload, the layout BuildDirectoryImage reads.
std::vector<uint8_t> Input(const std::vector<uint8_t>& prologue, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out = prologue;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// e_lfanew is at 0x3C. Data directories start 0x78 (PE32) or 0x88 (PE32+) past it, after the
// 4-byte signature, the 20-byte file header and 96 or 112 bytes of optional header. Each entry is
// 8 bytes, e.g. e_lfanew 0x80, PE32, directory 1 gives 0x100.
uint64_t DirectoryEntry(const Document& doc, int directory) {
  const uint64_t nt = doc.image.U32(0x3C);
  return nt + (doc.image.is64 ? 0x88 : 0x78) + 8 * static_cast<uint64_t>(directory);
}

// choice indexes family modulo its size, so choice 7 of five directories picks index 2, directory
// 11. machine is an index whose value depends on is64, as the expected machines in the cases show.
struct PlacementCase {
  std::vector<int> family;
  unsigned choice;
  bool is64;
  unsigned machine;
  uint32_t sectionRva;
  uint32_t offset;
  int expectedDirectory;
  uint16_t expectedMachine;
  // Names the case in test listings instead of dumping its bytes.
  friend void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << "directory " << c.expectedDirectory << (c.is64 ? ", PE32+" : ", PE32") << ", choice " << c.choice;
  }
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, DirectoryPointsAtThePayloadBytes) {
  const auto& c = GetParam();
  const auto payload = Payload(0x300);
  // The prologue asks for directory size 0x44, which the test reads back from the entry.
  const auto input = Input(MakePrologue(c.is64, c.machine, c.choice, c.sectionRva, c.offset, 0x44), payload);
  std::optional<DirectoryImage> image;
  // The cases use families of one, three or five directories, each spelled out as a braced list.
  switch (c.family.size()) {
    case 1: image = BuildDirectoryImage(input.data(), input.size(), {c.family[0]}); break;
    case 3: image = BuildDirectoryImage(input.data(), input.size(), {c.family[0], c.family[1], c.family[2]}); break;
    default:
      image = BuildDirectoryImage(input.data(), input.size(),
                                  {c.family[0], c.family[1], c.family[2], c.family[3], c.family[4]});
  }
  ASSERT_TRUE(image);
  EXPECT_EQ(image->directory, c.expectedDirectory);

  Document doc;
  LoadDocument(doc, u"t.exe", image->bytes);
  EXPECT_EQ(doc.image.is64, c.is64);
  EXPECT_EQ(doc.image.machine, c.expectedMachine);
  EXPECT_GE(doc.tree.Find(DirectoryName(c.expectedDirectory)), 0);
  const uint64_t entry = DirectoryEntry(doc, c.expectedDirectory);
  EXPECT_EQ(doc.image.U32(entry + 4), 0x44u);
  uint64_t at = doc.image.U32(entry);
  // Directory 4, the certificate table, holds a file offset, so only the other directories need
  // RVA translation.
  if (c.expectedDirectory != 4) {
    EXPECT_EQ(at, uint64_t{c.sectionRva} + c.offset);
    at = RvaToOffset(doc.image, static_cast<uint32_t>(at));
  }
  // The directory points at payload[offset], so the bytes from there to the payload's end must lie
  // inside the image.
  ASSERT_TRUE(doc.image.SafeRange(at, payload.size() - c.offset));
  // Sampling every 0x41 bytes checks about a dozen bytes of the 0x300 payload.
  for (size_t i = c.offset; i < payload.size(); i += 0x41) EXPECT_EQ(doc.image.U8(at + i - c.offset), payload[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Families, Placement,
    ::testing::Values(PlacementCase{{1, 13, 11, 12, 0}, 0, false, 0, 0x1000, 0, 1, 0x14C},
                      PlacementCase{{1, 13, 11, 12, 0}, 1, true, 1, 0x4000, 0x20, 13, 0xAA64},
                      PlacementCase{{1, 13, 11, 12, 0}, 4, false, 1, 0x2000, 0x100, 0, 0x1C4},
                      PlacementCase{{1, 13, 11, 12, 0}, 7, true, 0, 0x2000, 0x8, 11, 0x8664},  // choice wraps
                      PlacementCase{{5, 6, 9}, 2, true, 3, 0x12000, 0x30, 9, 0x200},
                      PlacementCase{{2}, 9, false, 2, 0x3000, 0x2FF, 2, 0x1C0},
                      PlacementCase{{3}, 0, true, 2, 0x1000, 0x40, 3, 0xA641},
                      PlacementCase{{14}, 0, false, 3, 0x1000, 0x10, 14, 0x1C2},
                      PlacementCase{{4}, 0, false, 0, 0x1000, 0x18, 4, 0x14C},
                      PlacementCase{{4}, 0, true, 0, 0x5000, 0, 4, 0x8664}));

TEST(DirectoryImage, ShortInputIsRefused) {
  // One byte short of the prologue.
  const std::vector<uint8_t> input(kPrologueSize - 1, 0);
  EXPECT_FALSE(BuildDirectoryImage(input.data(), input.size(), {1}));
}

TEST(DirectoryImage, OffsetWrapsIntoThePayloadAndPageIsClamped) {
  const auto payload = Payload(0x20);
  // Offset 0x25 in a 0x20-byte payload wraps to 0x25 % 0x21 = 4; page 0 becomes 0x1000.
  const auto input = Input(MakePrologue(false, 0, 0, 0, 0x25, 8), payload);
  const auto image = BuildDirectoryImage(input.data(), input.size(), {6});
  ASSERT_TRUE(image);
  Document doc;
  LoadDocument(doc, u"t.exe", image->bytes);
  EXPECT_EQ(doc.image.U32(DirectoryEntry(doc, 6)), 0x1004u);
}

TEST(DirectoryImage, EmptyPayloadStillBuildsAnImage) {
  // A prologue alone, with an all-ones size, still yields a PE32+ image that lists the directory.
  const auto input = MakePrologue(true, 0, 0, 0x1000, 0, 0xFFFFFFFF);
  const auto image = BuildDirectoryImage(input.data(), input.size(), {10});
  ASSERT_TRUE(image);
  Document doc;
  LoadDocument(doc, u"t.exe", image->bytes);
  EXPECT_TRUE(doc.image.is64);
  EXPECT_GE(doc.tree.Find(DirectoryName(10)), 0);
}

// The members of every entry's unwind detail of a loaded document.
std::vector<std::u16string> DetailMembers(Document& doc) {
  std::vector<std::u16string> seen;
  const int node = doc.tree.Find(u"DIRECTORY_ENTRY_EXCEPTION");
  if (node < 0) return seen;
  SelectNode(doc, node);
  // Selecting each upper row fills the lower list with that entry's detail. Columns 1 and 3 are
  // collected, and an image without an exception node gives an empty list.
  for (size_t row = 0; row < doc.upper.VisibleCount(); ++row) {
    SelectUpperRow(doc, static_cast<int64_t>(row));
    for (size_t i = 0; i < doc.lower.VisibleCount(); ++i) {
      seen.emplace_back(doc.lower.CellText(i, 1));
      seen.emplace_back(doc.lower.CellText(i, 3));
    }
  }
  return seen;
}

std::vector<uint8_t> Regression(const std::string& target, const std::string& file) {
  // A missing file gives an empty vector, because the stream iterators then compare equal at once.
  std::ifstream in(std::string(TORV_FUZZ_REGRESSIONS) + "/" + target + "/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectAll(const std::vector<std::u16string>& seen, const std::vector<std::u16string>& wanted, const char* file) {
  for (const std::u16string& text : wanted) {
    // Substring match: each wanted text must occur inside at least one collected member. A failure
    // names the file and the text in UTF-8.
    const bool found = std::find_if(seen.begin(), seen.end(), [&](const std::u16string& m) {
                         return m.find(text) != std::u16string::npos;
                       }) != seen.end();
    EXPECT_TRUE(found) << file << ": " << Utf16ToUtf8(text);
  }
}

// The open target's file with named handlers reaches the naming and the
// scope-table, GS and FuncInfo4 decoders (exception_handlers_image in make_seeds.py).
TEST(ExceptionSeeds, NamedHandlersFileReachesItsDecoders) {
  Document doc;
  // This input is a whole file for the open target, so it is loaded directly without a directory
  // image.
  LoadDocument(doc, u"seed", Regression("torv_open_fuzz", "crafted_exception_handlers"));
  ExpectAll(DetailMembers(doc),
            {u"__C_specific_handler", u"__GSHandlerCheck_SEH", u"__CxxFrameHandler4 (VCRUNTIME140_1.dll)",
             u"Scope (1):", u"__finally", u"GS Data:", u"Aligned Base Offset", u"FuncInfo4 Header"},
            "crafted_exception_handlers");
}

// The exception target's regression inputs for the handler data reach the
// decoders they were made for (see exception_handler_payloads in
// make_target_seeds.py): each member must show in some entry's detail.
TEST(ExceptionSeeds, HandlerDataSeedsReachTheirDecoders) {
  struct Case {
    const char* file;
    std::vector<std::u16string> members;
  };
  const Case cases[] = {
      {"crafted_05", {u"FuncInfo4 Header", u"Try Block Map:", u"        Continuation (0)", u"Segment Map:", u"DispFrame"}},
      {"crafted_06", {u"Magic Number", u"IP to State Map:", u"    Catch Handler (0):"}},
      {"crafted_07", {u"FuncInfo4 Header", u"Epilog (0)", u"Handler Data"}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = Regression("torv_exceptions_fuzz", c.file);
    // The exception target's inputs are directory-image inputs, so they are rebuilt with the same
    // family {3} that target uses.
    const auto image = BuildDirectoryImage(input.data(), input.size(), {3});
    ASSERT_TRUE(image) << c.file;
    Document doc;
    LoadDocument(doc, u"seed", std::vector<uint8_t>(image->bytes));
    ExpectAll(DetailMembers(doc), c.members, c.file);
  }
}

}  // namespace
}  // namespace torv::fuzz
