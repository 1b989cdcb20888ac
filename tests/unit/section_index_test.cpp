// The section address index against the plain walk over the section table:
// crafted tables (unsorted, overlapping, repeated and zero-size intervals,
// tables that run off the buffer, a count of 0 that walks 65535 headers) and
// randomised ones, then the index being dropped by every kind of write.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decoders/section_text.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/file_image.h"
#include "hexedit/portable/hex_model.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::Put16;
using test::Put32;
using hex::HexModel;
using hex::kRowCells;

// ---- the reference: the walk, one header pair at a time --------------------

std::optional<uint32_t> WalkSectionIndex(const FileImage& image, uint64_t table, uint32_t rva, uint32_t last) {
  const auto virtualAddress = [&](uint32_t i) {
    return image.Read<uint32_t>(table + uint64_t{i} * kSectionHeaderSize + 0x0C);
  };
  for (uint32_t i = 0; i < last; ++i) {
    const auto va = virtualAddress(i);
    const auto nextVa = virtualAddress(i + 1);
    if (!va || !nextVa) return std::nullopt;
    if (rva >= *va && rva < *nextVa) return i;
  }
  return last;
}

uint64_t WalkRvaToOffset(const FileImage& image, uint32_t rva) {
  if (rva < 0x1000) return rva;
  const uint64_t fault = static_cast<uint64_t>(image.Size()) + 1;
  const auto layout = LocateHeaders(image);
  if (!layout) return fault;
  const uint16_t last = static_cast<uint16_t>(layout->numberOfSections - 1);
  const auto index = WalkSectionIndex(image, layout->sectionTable, rva, last);
  if (!index) return fault;
  const uint64_t header = layout->sectionTable + uint64_t{*index} * kSectionHeaderSize;
  const auto va = image.Read<uint32_t>(header + 0x0C);
  const auto raw = image.Read<uint32_t>(header + 0x14);
  if (!va || !raw) return fault;
  if (last != 0 && *raw < 0x200) return static_cast<uint32_t>(rva - *va);
  return static_cast<uint32_t>(*raw - *va + rva);
}

// ---- crafted images: headers and a section table, nothing else -------------

constexpr uint32_t kNt = 0x40;

struct Header {
  uint32_t va = 0;
  uint32_t raw = 0;
  uint32_t characteristics = 0x40000040;
};

// A file of `fileSize` bytes whose table (after an optional header of
// `optionalSize` bytes) holds `headers`, cut where the file ends; the buffer
// pads it to whole pages, so headers past the padding cannot be read.
Bytes TableImage(uint16_t numberOfSections, const std::vector<Header>& headers, uint16_t optionalSize = 0xE0,
                 uint64_t fileSize = 0) {
  const uint64_t table = kNt + 0x18 + optionalSize;
  if (fileSize == 0) fileSize = table + headers.size() * kSectionHeaderSize;
  Bytes b(fileSize, 0);
  const auto put32 = [&](uint64_t at, uint32_t v) {
    if (at + 4 <= b.size()) Put32(b, at, v);
  };
  b[0] = 'M';
  b[1] = 'Z';
  put32(0x3C, kNt);
  put32(kNt, 0x4550);
  if (kNt + 0x1A <= b.size()) {
    Put16(b, kNt + 6, numberOfSections);
    Put16(b, kNt + 0x14, optionalSize);
    Put16(b, kNt + 0x18, 0x10B);
  }
  for (size_t i = 0; i < headers.size(); ++i) {
    const uint64_t h = table + i * kSectionHeaderSize;
    for (size_t k = 0; k < 8 && h + k < b.size(); ++k) b[h + k] = static_cast<uint8_t>(k == 0 ? 's' : '0' + (i + k) % 10);
    put32(h + 0x0C, headers[i].va);
    put32(h + 0x14, headers[i].raw);
    put32(h + 0x24, headers[i].characteristics);
  }
  return b;
}

std::vector<Header> WithAddresses(const std::vector<uint32_t>& addresses) {
  std::vector<Header> headers;
  for (size_t i = 0; i < addresses.size(); ++i)
    headers.push_back({addresses[i], static_cast<uint32_t>(0x400 + 0x200 * i), 0x40000040});
  return headers;
}

// Every address worth asking about: each section address and its
// neighbours, the ends of the address line, and the first page.
std::vector<uint32_t> ProbeAddresses(const std::vector<Header>& headers) {
  std::vector<uint32_t> rvas{0, 0xFFF, 0x1000, 0x1001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const auto& h : headers) {
    rvas.push_back(h.va);
    rvas.push_back(h.va - 1);
    rvas.push_back(h.va + 1);
  }
  return rvas;
}

// Compares the index with the walk for every probe address and for the
// section count's own `last` as well as for the other `lasts` given (asked in
// turn, so the index also has to grow and answer for smaller ones).
void ExpectSameAsWalk(const FileImage& image, const std::vector<uint32_t>& rvas, const std::vector<uint32_t>& lasts,
                      const std::string& what) {
  const auto layout = LocateHeaders(image);
  ASSERT_TRUE(layout.has_value()) << what;
  for (const uint32_t rva : rvas) {
    ASSERT_EQ(RvaToOffset(image, rva), WalkRvaToOffset(image, rva)) << what << " rva " << std::hex << rva;
    for (const uint32_t last : lasts)
      ASSERT_EQ(SectionIndexOfRva(image, *layout, rva, last), WalkSectionIndex(image, layout->sectionTable, rva, last))
          << what << " rva " << std::hex << rva << " last " << std::dec << last;
  }
}

std::vector<uint32_t> LastsOf(uint16_t numberOfSections, size_t headers) {
  return {static_cast<uint16_t>(numberOfSections - 1), 0, 1, static_cast<uint32_t>(headers / 2),
          static_cast<uint32_t>(headers + 3)};
}

TEST(SectionAddressIndex, CraftedTablesAnswerAsTheWalk) {
  struct Case {
    const char* what;
    std::vector<uint32_t> addresses;
    uint16_t count;  // NumberOfSections; differs from the headers present on purpose in some cases
  };
  const std::vector<Case> cases = {
      {"ascending", {0x1000, 0x2000, 0x3000, 0x5000}, 4},
      {"descending", {0x5000, 0x3000, 0x2000, 0x1000}, 4},
      {"one section", {0x3000}, 1},
      {"two equal addresses (an empty interval)", {0x2000, 0x2000, 0x3000}, 3},
      {"zero-size sections in a row", {0x1000, 0x1000, 0x1000, 0x1000}, 4},
      {"an overlap: a later interval inside an earlier one", {0x1000, 0x8000, 0x2000, 0x3000, 0x9000}, 5},
      {"an overlap: the lower index wins on the shared part", {0x4000, 0x6000, 0x2000, 0x5000, 0x7000}, 5},
      {"a dip back to zero", {0x2000, 0x0, 0x3000, 0x1000, 0x4000}, 5},
      {"the top of the address line", {0xFFFFF000, 0xFFFFFFFF, 0x1000, 0xFFFFFFFF}, 4},
      {"a gap between sections", {0x1000, 0x2000, 0x2000, 0x8000}, 4},
      {"first address above the rest", {0x9000, 0x1000, 0x2000, 0x3000}, 4},
      {"count larger than the headers written (zeros follow)", {0x1000, 0x2000, 0x3000}, 9},
      {"count smaller than the headers written", {0x1000, 0x2000, 0x3000, 0x4000, 0x5000}, 2},
      {"no sections: 65535 headers walked into the padding", {0x1000, 0x2000, 0x3000}, 0},
  };
  for (const auto& c : cases) {
    const auto headers = WithAddresses(c.addresses);
    const FileImage image(TableImage(c.count, headers));
    ExpectSameAsWalk(image, ProbeAddresses(headers), LastsOf(c.count, headers.size()), c.what);
  }
}

TEST(SectionAddressIndex, TablesRunningOffTheBufferAnswerAsTheWalk) {
  // The optional header size moves the table so that it meets the end of the
  // page-padded buffer after a chosen number of readable headers; a header
  // whose VirtualAddress is readable but whose raw pointer is not, too.
  const auto headers = WithAddresses({0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000});
  for (uint16_t optionalSize : {0xE0, 0xE00, 0xF1C, 0xF38, 0xF40, 0xF4C, 0xF50}) {
    for (uint16_t count : {0, 1, 2, 3, 6, 7, 200}) {
      const FileImage image(TableImage(count, headers, optionalSize, 0x1000));
      ExpectSameAsWalk(image, ProbeAddresses(headers), LastsOf(count, headers.size()),
                       "optional header " + std::to_string(optionalSize) + ", count " + std::to_string(count));
    }
  }
}

TEST(SectionAddressIndex, FindsTheLowestCoveringSection) {
  // Section 0 spans [0x1000, 0x9000), section 2 [0x2000, 0x3000) inside it:
  // the walk stops at 0, and so must the index.
  const FileImage image(TableImage(5, WithAddresses({0x1000, 0x9000, 0x2000, 0x3000, 0xA000})));
  const auto layout = LocateHeaders(image);
  ASSERT_TRUE(layout);
  EXPECT_EQ(SectionIndexOfRva(image, *layout, 0x2800, 4), 0u);
  EXPECT_EQ(SectionIndexOfRva(image, *layout, 0x9800, 4), 3u);  // [0x3000, 0xA000) is section 3
  EXPECT_EQ(SectionIndexOfRva(image, *layout, 0xA000, 4), 4u);  // nothing holds it: the last
  EXPECT_EQ(SectionIndexOfRva(image, *layout, 0x0800, 4), 4u);
  EXPECT_EQ(RvaSectionText(image, 0x2800), u"s1234567 [R] (First section)");
  EXPECT_EQ(RvaSectionText(image, 0x9800), u"s4567890 [R] (#4 section)");
}

// A namer kept for a whole list remembers the names of a few sections; rows
// that come back to a forgotten section, or to one whose header cannot be
// read, must read as a fresh look-up does.
TEST(SectionNamer, NamesAsAFreshLookUpInAnyOrder) {
  const auto headers = WithAddresses({0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000});
  // 0xEA0 leaves the last header's characteristics past the buffer: its
  // name cannot be read.
  for (uint16_t optionalSize : {0xE0, 0xEA0, 0xF1C, 0xF38, 0xF4C}) {
    for (uint16_t count : {1, 7, 200}) {
      const FileImage image(TableImage(count, headers, optionalSize, 0x1000));
      SectionNamer namer(image);
      std::mt19937 random(count + optionalSize);
      for (int row = 0; row < 200; ++row) {
        const uint32_t rva = static_cast<uint32_t>(random() % 0x9000);
        std::u16string text = u"x";
        const bool named = namer.Append(text, rva);
        const auto fresh = TryRvaSectionText(image, rva);
        ASSERT_EQ(named, fresh.has_value()) << optionalSize << " " << count << " " << rva;
        EXPECT_EQ(text, u"x" + fresh.value_or(u"")) << optionalSize << " " << count << " " << rva;
      }
    }
  }
}

TEST(SectionAddressIndex, RandomTablesAnswerAsTheWalk) {
  std::mt19937 random(0x7019);
  const std::vector<uint32_t> pool = {0, 0x1000, 0x2000, 0x3000, 0x3000, 0x8000, 0x7FFFFFFF, 0xFFFFF000, 0xFFFFFFFF};
  const auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  for (int trial = 0; trial < 400; ++trial) {
    const size_t present = below(60);
    std::vector<uint32_t> addresses(present);
    switch (trial % 4) {
      case 0:  // few distinct values: repeats, overlaps and empty intervals everywhere
        for (auto& a : addresses) a = pool[below(static_cast<uint32_t>(pool.size()))];
        break;
      case 1:  // ascending with zero-size steps
        for (size_t i = 0; i < present; ++i) addresses[i] = (i ? addresses[i - 1] : 0x1000) + 0x1000 * below(3);
        break;
      case 2:  // ascending with a few swaps
        for (size_t i = 0; i < present; ++i) addresses[i] = 0x1000 * static_cast<uint32_t>(i + 1);
        for (uint32_t k = 0; present > 1 && k < 3; ++k)
          std::swap(addresses[below(static_cast<uint32_t>(present))], addresses[below(static_cast<uint32_t>(present))]);
        break;
      default:  // anything
        for (auto& a : addresses) a = static_cast<uint32_t>(random());
        break;
    }
    const auto headers = WithAddresses(addresses);
    const uint16_t count = trial % 7 == 0 ? 0 : static_cast<uint16_t>(below(static_cast<uint32_t>(present) + 4));
    const uint16_t optionalSize = trial % 3 == 0 ? static_cast<uint16_t>(0xE00 + below(0x200)) : 0xE0;
    const uint64_t tableEnd = kNt + 0x18 + optionalSize + present * kSectionHeaderSize;
    const uint64_t fileSize = trial % 5 == 0 ? tableEnd - below(static_cast<uint32_t>(present) * 40 + 1) : tableEnd;
    const FileImage image(TableImage(count, headers, optionalSize, std::max<uint64_t>(fileSize, 0x60)));
    auto rvas = ProbeAddresses(headers);
    for (int k = 0; k < 20; ++k) rvas.push_back(static_cast<uint32_t>(random()));
    ExpectSameAsWalk(image, rvas, LastsOf(count, present), "trial " + std::to_string(trial));
  }
}

TEST(SectionAddressIndex, SixtyFiveThousandSectionsAnswerAsTheWalk) {
  // Every one of the 65535 headers walked for a count of 0 can be read.
  std::mt19937 random(65535);
  std::vector<uint32_t> addresses(65536);
  uint32_t va = 0x1000;
  for (auto& a : addresses) {
    a = va;
    va += 0x1000 * static_cast<uint32_t>(random() % 2);  // half of them zero-size
  }
  for (int k = 0; k < 50; ++k) std::swap(addresses[random() % 65536], addresses[random() % 65536]);
  const auto headers = WithAddresses(addresses);
  std::vector<uint32_t> rvas;
  for (int k = 0; k < 300; ++k) {
    const uint32_t a = addresses[random() % 65536];
    rvas.insert(rvas.end(), {a, a - 1, a + 0x800});
  }
  for (uint16_t count : {uint16_t{0}, uint16_t{65535}, uint16_t{40000}}) {
    const FileImage image(TableImage(count, headers));
    ExpectSameAsWalk(image, rvas, {static_cast<uint16_t>(count - 1)}, "count " + std::to_string(count));
  }
}

// ---- the index follows the bytes --------------------------------------------

constexpr uint64_t kTable = kNt + 0x18 + 0xE0;
uint64_t AddressField(uint32_t section) { return kTable + uint64_t{section} * kSectionHeaderSize + 0x0C; }

TEST(SectionAddressIndex, EveryWriteDropsTheIndex) {
  const auto headers = WithAddresses({0x1000, 0x2000, 0x3000, 0x4000});
  struct Case {
    const char* what;
    std::function<bool(FileImage&)> write;
  };
  const std::vector<Case> cases = {
      {"WriteLE of a section address", [](FileImage& i) { return i.WriteLE(AddressField(1), 4, 0x3800); }},
      {"WriteLE of one byte of it", [](FileImage& i) { return i.WriteLE(AddressField(1) + 1, 1, 0x38); }},
      {"WriteBytes over the table",
       [](FileImage& i) {
         const Bytes zeros(2 * kSectionHeaderSize, 0);
         return i.WriteBytes(kTable + kSectionHeaderSize, zeros);
       }},
      {"WriteLE of the section count", [](FileImage& i) { return i.WriteLE(kNt + 6, 2, 2); }},
      {"WriteLE of SizeOfOptionalHeader (the table moves)", [](FileImage& i) { return i.WriteLE(kNt + 0x14, 2, 0xE8); }},
  };
  for (const auto& c : cases) {
    FileImage image(TableImage(4, headers));
    const FileImage untouched = image;  // a copy keeps answering for its own bytes
    std::vector<uint64_t> before;
    for (uint32_t rva : {0x1800u, 0x2800u, 0x3800u, 0x4800u}) before.push_back(RvaToOffset(image, rva));
    ASSERT_TRUE(c.write(image)) << c.what;
    ExpectSameAsWalk(image, ProbeAddresses(headers), {0, 1, 3}, c.what);
    ExpectSameAsWalk(untouched, ProbeAddresses(headers), {0, 1, 3}, c.what);
    std::vector<uint64_t> after;
    for (uint32_t rva : {0x1800u, 0x2800u, 0x3800u, 0x4800u}) after.push_back(RvaToOffset(image, rva));
    EXPECT_NE(after, before) << c.what << ": the write changes where some address lies";
  }
}

TEST(SectionAddressIndex, CellEditOfAnAddressRenamesTheSection) {
  const auto headers = WithAddresses({0x1000, 0x2000, 0x3000, 0x4000});
  Document doc;
  LoadDocument(doc, u"test.exe", TableImage(4, headers, 0xE0, 0x1000));
  EXPECT_EQ(RvaSectionText(doc.image, 0x2800), u"s2345678 [R] (#2 section)");
  SelectNode(doc, doc.tree.Find(u"Section Headers"));
  constexpr size_t kVirtualAddressColumn = 2;
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 1, kVirtualAddressColumn, u"2900"));
  EXPECT_EQ(doc.image.U32(AddressField(1)), 0x2900u);
  EXPECT_EQ(RvaSectionText(doc.image, 0x2800), u"s1234567 [R] (First section)");
  EXPECT_EQ(RvaToOffset(doc.image, 0x2800), WalkRvaToOffset(doc.image, 0x2800));
}

TEST(SectionAddressIndex, HexEditorTypingMovesAnAddress) {
  // The Goto dialog converts an RVA with RvaToOffset: typing 38 over the
  // second byte of section 1's address (0x2000 -> 0x3800) must move its target.
  FileImage image(TableImage(4, WithAddresses({0x1000, 0x2000, 0x3000, 0x4000}), 0xE0, 0x1000));
  HexModel model(&image, static_cast<uint32_t>(AddressField(1) + 1));
  model.SetViewSize(kRowCells, 10);
  EXPECT_EQ(model.GotoTarget(u"2800", true), 0x600u + 0x800u);  // section 1: raw 0x600
  ASSERT_TRUE(model.TypeCharacter(u'3').wrote);
  ASSERT_TRUE(model.TypeCharacter(u'8').wrote);
  ASSERT_EQ(image.U32(AddressField(1)), 0x3800u);
  EXPECT_EQ(model.GotoTarget(u"2800", true), 0x400u + 0x1800u);  // now in section 0: raw 0x400
  EXPECT_EQ(model.GotoTarget(u"2800", true), WalkRvaToOffset(image, 0x2800));
}

}  // namespace
}  // namespace torv
