/*
 * Checks that IdentificationFacts, FindOverlay and ReadGoBuildInfo read the right facts from PE
 * files built in memory by PeBuilder and the .NET builder. Each family of facts is a table of
 * cases: a lambda builds the file, and the other fields give the expected result. A test checks
 * the helper's own return value and also the Finding list, which it filters by kind with Of and
 * searches through Text. The Go fixtures put their bytes in a .data section at RVA 0x2000, which
 * lands at file offset 0x400, so their expected offsets are written relative to kGoDataOffset. The
 * last test fixes the order in which the kinds appear.
 */
#include "identify/identification_facts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "document/text.h"
#include "tests/support/dotnet_builder.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::FilledSection;
using test::PeBuilder;
using test::Put16;
using test::Put32;
using test::Put64;
using test::Put8;
using test::SectionSpec;

// 256 distinct values, each `repeat` times: exactly 8 bits per byte.
Bytes EveryByteValue(size_t repeat = 1) {
  // i is cut to its low 8 bits, so the values 0..255 repeat in order `repeat` times.
  Bytes b(256 * repeat);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// Keeps IdentificationFacts' order, so tests can index the filtered findings as the first, second
// and so on of their kind.
std::vector<Finding> Of(const std::vector<Finding>& findings, FindingKind kind) {
  std::vector<Finding> out;
  for (const Finding& f : findings)
    if (f.kind == kind) out.push_back(f);
  return out;
}

// Evidence is UTF-16; as UTF-8 it can be searched with std::string::find and printed in failure
// messages.
std::string Text(std::u16string_view text) { return Utf16ToUtf8(text); }

// ---- finding kinds -------------------------------------------------------------

TEST(IdentificationFacts, KindTextsRoundTrip) {
  // Every integer from 0 to EntryPoint's value is cast to a kind, whose text must be non-empty and
  // must parse back to the same kind.
  for (int k = 0; k <= static_cast<int>(FindingKind::EntryPoint); ++k) {
    const auto kind = static_cast<FindingKind>(k);
    ASSERT_FALSE(FindingKindText(kind).empty());
    EXPECT_EQ(FindingKindFromText(FindingKindText(kind)), kind);
  }
  EXPECT_EQ(FindingKindFromText(u".NET runtime"), FindingKind::DotNetRuntime);
  EXPECT_EQ(FindingKindFromText(u"Packer"), std::nullopt);  // the texts are exact
  EXPECT_EQ(FindingKindFromText(u""), std::nullopt);
}

TEST(IdentificationFacts, NothingForBytesThatAreNoPeFile) {
  // Empty, only the two-byte signature, all 0xFF and all zero: none of them gets any finding, not
  // even an overlay.
  for (const Bytes& bytes : {Bytes{}, Bytes{'M', 'Z'}, Bytes(4096, 0xFF), Bytes(100, 0)})
    EXPECT_TRUE(IdentificationFacts(FileImage{Bytes(bytes)}).empty());
}

// ---- overlay ---------------------------------------------------------------------

// One .text section of 0x200 bytes at file offset 0x200 (the headers end below it).
constexpr uint64_t kSectionEnd = 0x400;

// An empty evidence string matches any evidence, since find("") returns 0.
struct OverlayCase {
  const char* name;
  std::function<Bytes()> build;
  std::optional<std::pair<uint64_t, uint64_t>> overlay;  // offset, size
  const char* evidence = "";                             // a part of the evidence
};

PeBuilder OneSection() { return PeBuilder::Pe32().AddSection(FilledSection(".text", 0x60000020, 0xC3)); }

// The trailer holds `gap` bytes, the certificate and `after` bytes, all 0x11, after the section
// end, and directory 4 points at kSectionEnd + gap with the stated size. For gap 8, size 0x100 and
// after 0x20, the table sits at 0x408 and the expected overlay is the 0x20 bytes at 0x508.
Bytes WithCertificate(uint64_t gap, uint32_t certificateSize, uint32_t statedSize, uint64_t after) {
  PeBuilder builder = OneSection();
  Bytes trailer(gap + certificateSize + after, 0x11);
  // The stated size can differ from the bytes written, so a table can claim to run past the file.
  builder.Directory(4, static_cast<uint32_t>(kSectionEnd + gap), statedSize).AppendData(trailer);
  return builder.Build();
}

const OverlayCase kOverlayCases[] = {
    {"none", [] { return OneSection().Build(); }, std::nullopt},
    {"plain", [] { return OneSection().AppendData(Bytes(0x300, 0)).Build(); }, std::pair{kSectionEnd, 0x300ull},
     "offset 0x00000400, size 768 bytes, entropy 0.00"},
    {"certificate at the end", [] { return WithCertificate(0, 0x100, 0x100, 0); }, std::nullopt},
    {"data appended after the certificate", [] { return WithCertificate(0, 0x100, 0x100, 0x40); },
     std::pair{kSectionEnd + 0x100, 0x40ull}, "after the certificate table at 0x00000400"},
    {"gap before the certificate at the end", [] { return WithCertificate(8, 0x100, 0x100, 0); },
     std::pair{kSectionEnd, 8ull}, "before the certificate table at 0x00000408"},
    {"gap and data after the certificate", [] { return WithCertificate(8, 0x100, 0x100, 0x20); },
     std::pair{kSectionEnd + 8 + 0x100, 0x20ull}, "8 bytes between the sections and the table not counted"},
    {"certificate size past the end of the file", [] { return WithCertificate(0, 0x100, 0xFFFFFF00, 0); },
     std::nullopt},
    {"certificate inside the sections is not excluded",
     [] {
       // The table at 0x200 lies inside .text's raw data, so the 0x10 bytes appended at 0x400 are
       // all overlay and nothing is excluded from them.
       PeBuilder builder = OneSection();
       return builder.Directory(4, 0x200, 0x100).AppendData(Bytes(0x10, 1)).Build();
     },
     std::pair{kSectionEnd, 0x10ull}},
    {"SizeOfRawData past the end of the file",
     [] {
       SectionSpec s = FilledSection(".text");
       // The raw data would end far past the file, so no overlay is found.
       s.sizeOfRawData = 0xFFFFFF00;
       return PeBuilder::Pe32().AddSection(s).Build();
     },
     std::nullopt},
    {"no sections", [] { return PeBuilder::Pe32().AppendData(Bytes(0x100, 7)).Build(); }, std::nullopt},
    // The loader reads raw data from the pointer rounded down to 0x200: a
    // pointer of 0x5F0 with 0x100 bytes ends at 0x500, not at 0x6F0.
    {"unaligned raw pointer, rounded as the loader does",
     [] {
       SectionSpec s = FilledSection(".text");
       s.pointerToRawData = 0x5F0;
       s.sizeOfRawData = 0x100;
       Bytes b = PeBuilder::Pe32().AddSection(s).Build();
       // The file is made exactly 0x600 bytes, so the overlay runs from 0x500 to its end, 0x100
       // bytes.
       b.resize(0x600, 0x22);
       return b;
     },
     std::pair{0x500ull, 0x100ull}},
};

TEST(FindOverlay, Cases) {
  // FindOverlay and the Overlay findings must agree: either both are empty, or there is exactly
  // one finding named Overlay, without a version, whose evidence holds the case's text.
  for (const OverlayCase& c : kOverlayCases) {
    SCOPED_TRACE(c.name);
    const FileImage image{c.build()};
    const auto overlay = FindOverlay(image);
    const auto findings = Of(IdentificationFacts(image), FindingKind::Overlay);
    if (!c.overlay) {
      EXPECT_FALSE(overlay.has_value());
      EXPECT_TRUE(findings.empty());
      continue;
    }
    ASSERT_TRUE(overlay.has_value());
    EXPECT_EQ(overlay->offset, c.overlay->first);
    EXPECT_EQ(overlay->size, c.overlay->second);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].name, u"Overlay");
    EXPECT_TRUE(findings[0].version.empty());
    EXPECT_NE(Text(findings[0].evidence).find(c.evidence), std::string::npos) << Text(findings[0].evidence);
  }
}

TEST(FindOverlay, EntropyOfTheOverlayBytes) {
  // 4096 overlay bytes holding every value 16 times give entropy 8, and the evidence line is
  // checked in full.
  const FileImage image{OneSection().AppendData(EveryByteValue(16)).Build()};
  const auto overlay = FindOverlay(image);
  ASSERT_TRUE(overlay.has_value());
  EXPECT_NEAR(overlay->entropy, 8.0, 1e-4);
  const auto findings = Of(IdentificationFacts(image), FindingKind::Overlay);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].evidence, u"offset 0x00000400, size 4096 bytes, entropy 8.00");
}

// ---- entry point ---------------------------------------------------------------

struct EntryCase {
  // A null section means no EntryPoint finding; otherwise the finding is named after the section,
  // or "(no section)".
  const char* name;
  std::function<PeBuilder()> build;
  const char16_t* section;  // nullptr: no finding
  bool packedHint = false;
  const char* evidence = "";
};

const EntryCase kEntryCases[] = {
    {"low entropy code", [] { return OneSection().EntryPoint(0x1010); }, u".text", false,
     "AddressOfEntryPoint 0x00001010, section .text [RX] (First section), entropy 0.00"},
    {"high entropy code",
     [] {
       SectionSpec s{"UPX1"};
       // The 1024 bytes cycle through every value, so the section's entropy is 8.00, reported as
       // high and setting packedHint.
       s.data = EveryByteValue(4);
       return PeBuilder::Pe32().AddSection(s).EntryPoint(0x1100);
     },
     u"UPX1", true, "entropy 8.00; high entropy"},
    {"no entry point (a DLL without one)", [] { return OneSection().Dll().EntryPoint(0); }, nullptr},
    {"past every section", [] { return OneSection().EntryPoint(0x9000); }, u"(no section)", true, "in no section"},
    {"in the headers", [] { return OneSection().EntryPoint(0x100); }, u"(no section)", true},
    {"a huge SizeOfRawData does not stretch the section over the address",
     [] {
       SectionSpec s = FilledSection(".text");
       // The section is judged by its virtual size of 0x200, so 0xF00000 lies in no section
       // although SizeOfRawData would reach it.
       s.virtualSize = 0x200;
       s.sizeOfRawData = 0xFFFFFF00;
       return PeBuilder::Pe32().AddSection(s).EntryPoint(0xF00000);
     },
     u"(no section)", true},
    {"last section, writable",
     [] {
       // The expected evidence calls .stub the last section and writable, and that combination
       // sets packedHint.
       return OneSection().AddSection(FilledSection(".stub", 0xE0000020, 0x90)).EntryPoint(0x2004);
     },
     u".stub", true, "the last section, writable"},
    {"first section writable is not a hint",
     [] {
       // Writable alone is no hint: here the writable section holding the entry point is the first
       // of two.
       return PeBuilder::Pe32()
           .AddSection(FilledSection(".text", 0xE0000020, 0x90))
           .AddSection(FilledSection(".data", 0xC0000040))
           .EntryPoint(0x1004);
     },
     u".text", false},
    {"last section, not writable",
     [] { return OneSection().AddSection(FilledSection(".init", 0x60000020, 0x90)).EntryPoint(0x2004); },
     u".init", false},
};

TEST(EntryPointFact, Cases) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    // Only EntryPoint findings count; a case with a section needs exactly one, named after it,
    // with the expected hint and evidence.
    const auto findings = Of(IdentificationFacts(FileImage{c.build().Build()}), FindingKind::EntryPoint);
    if (!c.section) {
      EXPECT_TRUE(findings.empty());
      continue;
    }
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].name, c.section);
    EXPECT_EQ(findings[0].packedHint, c.packedHint);
    EXPECT_NE(Text(findings[0].evidence).find(c.evidence), std::string::npos) << Text(findings[0].evidence);
  }
}

// ---- Go build information ----------------------------------------------------------

constexpr uint32_t kGoDataRva = 0x2000;
constexpr uint64_t kGoDataOffset = 0x400;  // after .text at 0x200
// 14 characters; std::string(kGoMagic, 14) leaves out the terminating null.
constexpr char kGoMagic[] = "\xff Go buildinf:";
// The 16 bytes Go's linker writes before and after the module information.
std::string Sentinel(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
const std::string kSentinelStart = Sentinel(
    {0x30, 0x77, 0xaf, 0x0c, 0x92, 0x74, 0x08, 0x02, 0x41, 0xe1, 0xc1, 0x07, 0xe6, 0xd6, 0x18, 0xe6});
const std::string kSentinelEnd = Sentinel(
    {0xf9, 0x32, 0x43, 0x31, 0x86, 0x18, 0x20, 0x72, 0x00, 0x82, 0x42, 0x10, 0x41, 0x16, 0xd8, 0xf2});

// Wraps the module lines in the two sentinels, the form the reader finds without a header.
std::string ModuleInfo(const std::string& lines) {
  return kSentinelStart + lines + kSentinelEnd;
}

// Grows the buffer when the text passes its end, so text can be appended at b.size().
void PutText(Bytes& b, uint64_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size());
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writes `value` seven bits at a time, lowest first, with the high bit set on every byte but the
// last: 300 becomes 0xAC 0x02, and 0 still writes one byte.
void PutUvarint(Bytes& b, uint64_t& at, uint64_t value) {
  do {
    const auto byte = static_cast<uint8_t>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
    if (b.size() <= at) b.resize(at + 1);
    b[at++] = byte;
    value >>= 7;
  } while (value != 0);
}

// The 1.18+ header at `at` of `data`: version and module information inline.
void PutInlineHeader(Bytes& data, uint64_t at, const std::string& version, const std::string& info,
                     uint64_t statedVersion = UINT64_MAX, uint64_t statedInfo = UINT64_MAX) {
  // Byte 14 is the pointer size, and byte 15 holds 2 where OldFormatImage writes its endianness
  // flag instead.
  PutText(data, at, std::string(kGoMagic, 14));
  data[at + 14] = 8;
  data[at + 15] = 2;
  // The length-prefixed strings start 32 bytes after the magic; a stated length of UINT64_MAX
  // means the real size, so a case can make a length lie while the text is still written.
  uint64_t cursor = at + 32;
  PutUvarint(data, cursor, statedVersion == UINT64_MAX ? version.size() : statedVersion);
  PutText(data, cursor, version);
  cursor += version.size();
  PutUvarint(data, cursor, statedInfo == UINT64_MAX ? info.size() : statedInfo);
  PutText(data, cursor, info);
}

Bytes GoImage(Bytes data, bool pe32plus = true) {
  // Rounds up to a multiple of 0x200, so 0x40 bytes become 0x200 and the rest is zeros.
  data.resize((data.size() + 0x1FF) & ~size_t{0x1FF});
  SectionSpec s{".data", kGoDataRva, 0, 0xC0000040, std::move(data)};
  PeBuilder builder = pe32plus ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
  return builder.AddSection(FilledSection(".text")).AddSection(s).Build();
}

// The pre-1.18 header: pointers to Go string headers (data pointer, length)
// that lie in the same section, little-endian or big-endian.
Bytes OldFormatImage(uint8_t pointerSize, bool bigEndian, uint64_t imageBase, const std::string& version,
                     const std::string& info, uint64_t statedVersionLength = UINT64_MAX) {
  Bytes data(0x400, 0);
  // Writes `value` in pointerSize bytes, reversed when bigEndian.
  auto put = [&](uint64_t at, uint64_t value) {
    for (uint8_t i = 0; i < pointerSize; ++i) {
      const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
      data[at + (bigEndian ? pointerSize - 1u - i : i)] = byte;
    }
  };
  PutText(data, 0x10, std::string(kGoMagic, 14));
  data[0x10 + 14] = pointerSize;
  data[0x10 + 15] = bigEndian ? 1 : 0;
  // The pointers are virtual addresses: the image base plus the RVA of a spot in this section.
  const uint64_t va = imageBase + kGoDataRva;
  put(0x10 + 16, va + 0x100);               // -> version string header
  put(0x10 + 16 + pointerSize, va + 0x120);  // -> module string header
  // Each string header is a data pointer and a length: the version text lies at 0x200, the module
  // text at 0x240.
  put(0x100, va + 0x200);
  put(0x100 + pointerSize, statedVersionLength == UINT64_MAX ? version.size() : statedVersionLength);
  put(0x120, va + 0x240);
  put(0x120 + pointerSize, info.size());
  PutText(data, 0x200, version);
  PutText(data, 0x240, info);
  // Caps the section at 0x400 bytes, already a multiple of 0x200, so the rounding below leaves it
  // as it is.
  data.resize(0x400);
  data.resize((data.size() + 0x1FF) & ~size_t{0x1FF});
  SectionSpec s{".data", kGoDataRva, 0, 0xC0000040, std::move(data)};
  PeBuilder builder = pointerSize == 8 ? PeBuilder::Pe32Plus() : PeBuilder::Pe32();
  return builder.ImageBase(imageBase).AddSection(FilledSection(".text")).AddSection(s).Build();
}

// The path, mod and build lines; the module path and its version "(devel)" come from the mod line.
const std::string kInfo = ModuleInfo(
    "path\texample.com/hello/cmd/hi\nmod\texample.com/hello\t(devel)\t\nbuild\t-compiler=gc\n");

// `offset` is where the accepted header's magic lies or, when header is false, where the start
// sentinel lies; header also chooses the evidence wording.
struct GoCase {
  const char* name;
  std::function<Bytes()> build;
  std::optional<uint64_t> offset;  // nothing: no build information
  const char16_t* version = u"";
  const char16_t* module = u"";
  const char16_t* moduleVersion = u"(devel)";
  bool header = true;
};

// Module information without the header, at `at` of a data section of `size` bytes.
Bytes SentinelImage(uint64_t at, const std::string& info, size_t size = 0x200) {
  Bytes d(size, 0);
  PutText(d, at, info);
  return GoImage(d);
}

const GoCase kGoCases[] = {
    {"inline (1.18+)",
     [] {
       Bytes d(0x40, 0);
       // The magic at 0x20 of the data lands at file offset 0x420.
       PutInlineHeader(d, 0x20, "go1.21.5", kInfo);
       return GoImage(d);
     },
     kGoDataOffset + 0x20, u"go1.21.5", u"example.com/hello"},
    {"inline, only a path line",
     [] {
       Bytes d(0x40, 0);
       // Without a mod line, the module path comes from the path line and has no version.
       PutInlineHeader(d, 0x20, "go1.20", ModuleInfo("path\tcommand-line-arguments\n"));
       return GoImage(d);
     },
     kGoDataOffset + 0x20, u"go1.20", u"command-line-arguments", u""},
    {"inline, no module information",
     [] {
       Bytes d(0x40, 0);
       PutInlineHeader(d, 0x20, "go1.19.8", "");
       return GoImage(d);
     },
     kGoDataOffset + 0x20, u"go1.19.8", u""},
    {"old format, 8-byte pointers", [] { return OldFormatImage(8, false, 0x140000000, "go1.16.15", kInfo); },
     kGoDataOffset + 0x10, u"go1.16.15", u"example.com/hello"},
    {"old format, 4-byte pointers", [] { return OldFormatImage(4, false, 0x400000, "go1.12", kInfo); },
     kGoDataOffset + 0x10, u"go1.12", u"example.com/hello"},
    {"old format, big-endian pointers", [] { return OldFormatImage(4, true, 0x400000, "go1.13", kInfo); },
     kGoDataOffset + 0x10, u"go1.13", u"example.com/hello"},
    // A header that does not decode is not taken; the module information
    // between the sentinels still is.
    {"old format, version length past the end of the file",
     [] { return OldFormatImage(8, false, 0x140000000, "go1.16", kInfo, 0x7FFFFFFF00); }, kGoDataOffset + 0x240, u"",
     u"example.com/hello", u"(devel)", false},
    {"old format, pointer below the image base",
     [] { return OldFormatImage(8, false, 0x140000000, "go1.16", kInfo, UINT64_MAX); }, kGoDataOffset + 0x10,
     u"go1.16", u"example.com/hello"},
    {"magic at an unaligned offset is ignored",
     [] {
       Bytes d(0x80, 0);
       // 0x28 is not a multiple of 16, so the magic is skipped and only the sentinels are found.
       // 0x28 + 32, one varint byte, eight version bytes and one more varint byte give 0x52.
       PutInlineHeader(d, 0x28, "go1.21.5", kInfo);
       return GoImage(d);
     },
     kGoDataOffset + 0x52, u"", u"example.com/hello", u"(devel)", false},  // after 0x28 + 32, varint, version, varint
    {"an unaligned magic before an aligned one",
     [] {
       Bytes d(0x100, 0);
       // This magic at 0x08 is skipped; the aligned header at 0x40 is taken.
       PutText(d, 0x08, std::string(kGoMagic, 14));
       PutInlineHeader(d, 0x40, "go1.22.1", kInfo);
       return GoImage(d);
     },
     kGoDataOffset + 0x40, u"go1.22.1", u"example.com/hello"},
    {"header cut by the end of the file",
     [] {
       Bytes b = GoImage(Bytes(0x200, 0));
       // The magic lands at the old size, a multiple of 0x200, followed by its pointer-size and
       // flag bytes.
       PutText(b, b.size(), std::string(kGoMagic, 14) + std::string("\x08\x02", 2));
       b.resize((b.size() + 15) & ~size_t{15});
       // The file now ends exactly 32 bytes after the magic, where the first length varint would
       // start.
       b.resize(b.size() + 16, 0);  // an aligned magic needs the file to end after it
       return b;
     },
     std::nullopt},
    {"inline version length past the end of the file",
     [] {
       Bytes d(0x40, 0);
       // 0xFFFFFFFFFF needs 40 bits, which is six varint bytes; the header is refused and the
       // sentinels are found at 0x20 + 32 + 6 + 8 + 1 = 0x4F.
       PutInlineHeader(d, 0x20, "go1.21.5", kInfo, 0xFFFFFFFFFFull);
       return GoImage(d);
     },
     kGoDataOffset + 0x4F, u"", u"example.com/hello", u"(devel)", false},  // after a 6-byte varint
    {"inline module length past the end of the file is cut to the file",
     [] {
       Bytes d(0x40, 0);
       // Past the stated module length, the text is cut at the end of the file; with no sentinels,
       // the lines themselves are read.
       PutInlineHeader(d, 0x20, "go1.21.5", "path\tx.org/y\n", UINT64_MAX, 0xFFFFFFF);
       return GoImage(d);
     },
     kGoDataOffset + 0x20, u"go1.21.5", u"x.org/y", u""},
    {"no header: the module information between the sentinels",
     [] { return SentinelImage(0x33, ModuleInfo("path\tex.org/a/cmd/b\nmod\tex.org/a\tv1.4.2\th1:abc=\n")); },
     kGoDataOffset + 0x33, u"", u"ex.org/a", u"v1.4.2", false},
    {"no header: only a path line",
     [] { return SentinelImage(0x10, ModuleInfo("path\tcommand-line-arguments\n")); }, kGoDataOffset + 0x10, u"",
     u"command-line-arguments", u"", false},
    {"no header: a start sentinel without its end, then a whole one",
     [] {
       Bytes d(0x200, 0);
       // This start sentinel has no end of its own before the whole pair at 0x80, whose module is
       // the one reported.
       PutText(d, 0x10, kSentinelStart + "path\tnot.this/one\n");
       PutText(d, 0x80, kInfo);
       return GoImage(d);
     },
     kGoDataOffset + 0x80, u"", u"example.com/hello", u"(devel)", false},
    {"no header: sentinels around text without a line's end",
     [] { return SentinelImage(0x10, kSentinelStart + "path\tx.org/y" + kSentinelEnd); }, std::nullopt},
    {"no header: sentinels around lines that name no module",
     [] { return SentinelImage(0x10, ModuleInfo("build\t-compiler=gc\n")); }, std::nullopt},
    {"no header: a file full of start sentinels and no end",
     [] {
       std::string starts;
       // 4096 start sentinels fill 65536 bytes with no end sentinel, so the search must finish and
       // find nothing.
       for (int i = 0; i < 4096; ++i) starts += kSentinelStart;
       return SentinelImage(0, starts, starts.size());
     },
     std::nullopt},
    {"a header wins over module information before it",
     [] {
       Bytes d(0x200, 0);
       // Module information at 0x10 comes first, but the header at 0x100 is what is reported.
       PutText(d, 0x10, ModuleInfo("path\tother.org/x\n"));
       PutInlineHeader(d, 0x100, "go1.21.5", kInfo);
       return GoImage(d);
     },
     kGoDataOffset + 0x100, u"go1.21.5", u"example.com/hello"},
    {"a varint that never ends",
     [] {
       Bytes d(0x40, 0);
       // The header's two zero lengths land at 0x40 and 0x41.
       PutInlineHeader(d, 0x20, "", "");
       for (size_t i = 0x40; i < 0x60; ++i) d.push_back(0xFF);
       // From 0x40 on, 0x22 bytes all have the high bit set before GoImage's zero padding, more
       // than the ten bytes any 64-bit varint takes.
       std::fill(d.begin() + 0x40, d.end(), 0xFF);
       return GoImage(d);
     },
     std::nullopt},
};

TEST(ReadGoBuildInfo, Cases) {
  for (const GoCase& c : kGoCases) {
    SCOPED_TRACE(c.name);
    const FileImage image{c.build()};
    const auto info = ReadGoBuildInfo(image);
    const auto findings = Of(IdentificationFacts(image), FindingKind::LanguageRuntime);
    if (!c.offset) {
      EXPECT_FALSE(info.has_value());
      EXPECT_TRUE(findings.empty());
      continue;
    }
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->offset, *c.offset);
    EXPECT_EQ(info->goVersion, c.version);
    EXPECT_EQ(info->modulePath, c.module);
    // The module version is only compared when a module path is expected.
    if (*c.module) EXPECT_EQ(info->moduleVersion, c.moduleVersion);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].name, u"Go");
    EXPECT_EQ(findings[0].version, c.version);
    // The evidence wording says which source was used: the header, or only the sentinel-wrapped
    // module information.
    std::u16string evidence = (c.header ? u"Go build information at 0x" : u"Go module information at 0x") + Hex8(*c.offset);
    if (*c.module) evidence += std::u16string(u", module ") + c.module;
    EXPECT_EQ(findings[0].evidence, evidence);
  }
}

// ---- Rich header toolchain and linker version --------------------------------------

struct ToolchainCase {
  const char* name;
  std::function<PeBuilder()> build;
  std::vector<std::tuple<FindingKind, const char16_t*, const char16_t*>> findings;  // kind, name, version
  const char* evidence = "";  // a part of the first finding's evidence
  uint8_t majorLinker = 14;   // written over the builder's MajorLinkerVersion.MinorLinkerVersion
  uint8_t minorLinker = 0;
};

const ToolchainCase kToolchainCases[] = {
    {"Visual Studio 2022",
     [] {
       // Expected are one compiler finding per language, taken from the entry with the highest
       // build, so the older C++ build 31104 adds none. After them come the Rich linker entry and
       // then the optional header's 14.0, named Microsoft LINK.
       return OneSection().Rich({{0x0105, 32532, 40},   // C++ object, VS2015 ids
                                 {0x0105, 31104, 2},    // an older C++ compiler
                                 {0x0104, 30705, 7},    // C object
                                 {0x0103, 33000, 1},    // ASM object: not a compiler product here
                                 {0x0102, 32532, 1},    // Linker
                                 {0x0001, 0, 12}});     // Total imports
     },
     {{FindingKind::Compiler, u"Microsoft Visual C++ (C++ compiler)", u"14.36 build 32532"},
      {FindingKind::Compiler, u"Microsoft Visual C++ (C compiler)", u"14.30 build 30705"},
      {FindingKind::Linker, u"Microsoft LINK", u"14.36 build 32532"},
      {FindingKind::Linker, u"Microsoft LINK", u"14.0"}},
     "Rich header at 0x00000080, entry 0 (C++ object, VS2015; Visual Studio 2022 17.6; count 40)"},
    {"a key that is not the linker's checksum",
     [] { return OneSection().Rich({{0x0105, 30133, 1}}, 0x12345678); },
     {{FindingKind::Compiler, u"Microsoft Visual C++ (C++ compiler)", u"14.29 build 30133"},
      {FindingKind::Linker, u"Linker version", u"14.0"}},
     "the Rich checksum does not verify"},
    {"VS2017 build 25834 names, older products and an unknown build",
     [] {
       // The unknown C++ build 41000 is reported instead of the VS2010 C++ entry and gives only
       // "build 41000"; the C++ finding comes before the C one although its entry is later.
       return OneSection().Rich({{0x0104, 25834, 3},   // "C object, VS2017" by the override table
                                 {0x00AB, 40219, 5},   // C++ object, VS2010
                                 {0x0105, 41000, 1},   // a build no release is known for
                                 {0x009D, 40219, 1}}); // Linker, VS2010
     },
     {{FindingKind::Compiler, u"Microsoft Visual C++ (C++ compiler)", u"build 41000"},
      {FindingKind::Compiler, u"Microsoft Visual C++ (C compiler)", u"14.12 build 25834"},
      {FindingKind::Linker, u"Microsoft LINK", u"10.0 build 40219"},
      {FindingKind::Linker, u"Microsoft LINK", u"14.0"}},
     "entry 2 (C++ object, VS2015; count 1)"},
    {"GNU ld: version 2, no Rich header and a COFF symbol table",
     [] { return OneSection().CoffStringTable({".debug_info"}, 2); },
     {{FindingKind::Linker, u"GNU ld", u"2.40"}}, "GNU traits: COFF symbol table", 2, 40},
    {"GNU ld: an .idata section",
     [] { return OneSection().AddSection(FilledSection(".idata", 0xC0000040)); },
     {{FindingKind::Linker, u"GNU ld", u"2.38"}}, ".idata section", 2, 38},
    {"linker version 2 without GNU traits stays unnamed",
     [] { return OneSection(); }, {{FindingKind::Linker, u"Linker version", u"2.50"}}, "Optional header at 0x", 2,
     50},
    {"GNU traits with Microsoft's version numbers stay unnamed",
     [] { return OneSection().AddSection(FilledSection(".idata")); },
     {{FindingKind::Linker, u"Linker version", u"14.0"}}},
};

TEST(ToolchainFacts, Cases) {
  for (const ToolchainCase& c : kToolchainCases) {
    SCOPED_TRACE(c.name);
    const PeBuilder builder = c.build();
    Bytes bytes = builder.Build();
    // Bytes 2 and 3 of the optional header are MajorLinkerVersion and MinorLinkerVersion, written
    // after Build so that each case chooses them.
    Put8(bytes, builder.OptionalHeaderOffset() + 2, c.majorLinker);
    Put8(bytes, builder.OptionalHeaderOffset() + 3, c.minorLinker);
    std::vector<Finding> toolchain;
    for (const Finding& f : IdentificationFacts(FileImage{std::move(bytes)}))
      if (f.kind == FindingKind::Compiler || f.kind == FindingKind::Linker) toolchain.push_back(f);
    ASSERT_EQ(toolchain.size(), c.findings.size());
    for (size_t i = 0; i < toolchain.size(); ++i) {
      EXPECT_EQ(toolchain[i].kind, std::get<0>(c.findings[i])) << i;
      EXPECT_EQ(toolchain[i].name, std::get<1>(c.findings[i])) << i;
      EXPECT_EQ(toolchain[i].version, std::get<2>(c.findings[i])) << i;
    }
    // Only the first finding's evidence is checked.
    EXPECT_NE(Text(toolchain[0].evidence).find(c.evidence), std::string::npos) << Text(toolchain[0].evidence);
  }
}

TEST(ToolchainFacts, NoRichFindingsWithoutTheStartMarker) {
  Bytes bytes = OneSection().Rich({{0x0105, 32532, 40}, {0x0102, 32532, 1}}).Build();
  // 0x80 is where the Rich header starts, as the first case's evidence shows; flipping one bit of
  // its top byte breaks the marker.
  Put32(bytes, 0x80, test::Get32(bytes, 0x80) ^ 0x01000000);  // "DanS" no longer decodes
  const auto findings = IdentificationFacts(FileImage{std::move(bytes)});
  EXPECT_TRUE(Of(findings, FindingKind::Compiler).empty());
  const auto linkers = Of(findings, FindingKind::Linker);
  // Without a Rich header, the optional header's version stays unnamed.
  ASSERT_EQ(linkers.size(), 1u);
  EXPECT_EQ(linkers[0].name, u"Linker version");
}

// ---- .NET runtime ----------------------------------------------------------------------

// An assembly whose only custom attribute is TargetFrameworkAttribute, reached
// through MemberRef -> TypeRef, with its value in the #Blob heap.
Bytes TargetFrameworkImage(const std::string& framework, uint32_t corFlags = 0x01) {
  using test::ByteWriter;
  // Each Add returns the name's offset in the #Strings heap, later written as a 16-bit index.
  test::StringHeap strings;
  const uint32_t typeName = strings.Add("TargetFrameworkAttribute");
  const uint32_t typeNamespace = strings.Add("System.Runtime.Versioning");
  const uint32_t ctor = strings.Add(".ctor");
  const uint32_t assemblyName = strings.Add("Fixture");
  const uint32_t otherName = strings.Add("ComVisibleAttribute");
  const uint32_t otherNamespace = strings.Add("System.Runtime.InteropServices");

  ByteWriter blob;
  // Index 0 holds a single zero byte, so the value blob starts at index 1.
  blob.U8(0);
  const auto value = static_cast<uint16_t>(blob.Size());
  ByteWriter argument;
  // The prolog 0x0001, the framework's length and text, then zero named arguments.
  argument.U16(1).U8(static_cast<uint8_t>(framework.size())).Text(framework).U16(0);
  // The blob's own length byte comes first, then the argument, padded to four bytes.
  blob.U8(static_cast<uint8_t>(argument.Size())).Raw(argument.Data()).Pad(4);

  ByteWriter rows;
  rows.U16(0).U16(static_cast<uint16_t>(otherName)).U16(static_cast<uint16_t>(otherNamespace));  // TypeRef 1
  rows.U16(0).U16(static_cast<uint16_t>(typeName)).U16(static_cast<uint16_t>(typeNamespace));    // TypeRef 2
  rows.U16((1 << 3) | 1).U16(static_cast<uint16_t>(ctor)).U16(0);  // MemberRef 1: TypeRef 1
  rows.U16((2 << 3) | 1).U16(static_cast<uint16_t>(ctor)).U16(0);  // MemberRef 2: TypeRef 2
  // CustomAttribute: parent Assembly 1 (tag 14), type MemberRef (tag 3).
  rows.U16((1 << 5) | 14).U16((1 << 3) | 3).U16(0);
  // Row 2 points through MemberRef 2 at TargetFrameworkAttribute and carries the value; row 1
  // names ComVisibleAttribute with blob 0, and the reader must pass over it.
  rows.U16((1 << 5) | 14).U16((2 << 3) | 3).U16(value);
  // The Assembly row, named "Fixture", is the parent both CustomAttribute rows point at.
  rows.U32(0x8004).U16(1).U16(0).U16(0).U16(0).U32(0).U16(0).U16(static_cast<uint16_t>(assemblyName)).U16(0);

  test::TableStreamSpec tables;
  // Table numbers with row counts for TypeRef, MemberRef, CustomAttribute and Assembly, whose rows
  // were written in this order above.
  tables.rowCounts = {{0x01, 2}, {0x0A, 2}, {0x0C, 2}, {0x20, 1}};
  tables.rows = rows.Data();
  test::MetadataSpec metadata = test::StandardMetadata(tables, strings);
  metadata.streams[4].data = blob.Data();
  test::DotNetImageSpec spec;
  spec.metadata = test::BuildMetadata(metadata);
  // 0x01 gives the "IL only" evidence checked below, and 0x10 gives "mixed mode".
  spec.flags = corFlags;
  return test::BuildDotNetImage(spec);
}

TEST(DotNetFacts, MetadataVersionAndTargetFramework) {
  const auto findings =
      Of(IdentificationFacts(FileImage{TargetFrameworkImage(".NETFramework,Version=v4.7.2")}), FindingKind::DotNetRuntime);
  // The metadata version string comes first, then the framework from CustomAttribute row 2.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].name, u".NET metadata version");
  EXPECT_EQ(findings[0].version, u"v4.0.30319");
  EXPECT_NE(Text(findings[0].evidence).find("Metadata root at 0x"), std::string::npos);
  EXPECT_NE(Text(findings[0].evidence).find("IL only"), std::string::npos);
  EXPECT_EQ(findings[1].name, u"Target framework");
  EXPECT_EQ(findings[1].version, u".NETFramework,Version=v4.7.2");
  EXPECT_NE(Text(findings[1].evidence).find("CustomAttribute row 2"), std::string::npos);
}

TEST(DotNetFacts, MixedModeAndNoFramework) {
  const auto mixed = Of(IdentificationFacts(FileImage{TargetFrameworkImage(".NETCoreApp,Version=v6.0", 0x10)}),
                        FindingKind::DotNetRuntime);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_NE(Text(mixed[0].evidence).find("mixed mode"), std::string::npos);
  EXPECT_EQ(mixed[1].version, u".NETCoreApp,Version=v6.0");

  // A value blob whose text runs past the heap ends with the heap; one without
  // the prolog names nothing.
  Bytes broken = TargetFrameworkImage(".NETCoreApp,Version=v6.0");
  // Prolog 0x0001 followed by length 0x18, the 24 characters of ".NETCoreApp,Version=v6.0".
  const std::string prolog("\x01\x00\x18", 3);
  const auto at = std::search(broken.begin(), broken.end(), prolog.begin(), prolog.end());
  ASSERT_NE(at, broken.end());
  *at = 0x02;
  const auto findings = Of(IdentificationFacts(FileImage{std::move(broken)}), FindingKind::DotNetRuntime);
  // With the prolog changed to 0x0002, only the metadata version finding remains.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].version, u"v4.0.30319");
}

TEST(DotNetFacts, NoFindingWithoutTheComDescriptor) {
  // A plain PE without a COM descriptor yields no .NET finding.
  EXPECT_TRUE(Of(IdentificationFacts(FileImage{OneSection().Build()}), FindingKind::DotNetRuntime).empty());
}

// ---- order ---------------------------------------------------------------------------

TEST(IdentificationFacts, FixedOrder) {
  Bytes d(0x40, 0);
  PutInlineHeader(d, 0x20, "go1.21.5", kInfo);
  // The file holds a Rich header with a compiler and a linker entry, appended bytes, an entry
  // point and Go build information, so each kind below is present.
  PeBuilder builder = PeBuilder::Pe32Plus()
                          .Rich({{0x0105, 32532, 4}, {0x0102, 32532, 1}})
                          .AddSection(FilledSection(".text", 0x60000020, 0xC3))
                          .AddSection(SectionSpec{".data", kGoDataRva, 0, 0xC0000040, d})
                          .AppendData(Bytes(0x10, 0x55));
  const auto findings = IdentificationFacts(FileImage{builder.Build()});
  std::vector<FindingKind> kinds;
  for (const Finding& f : findings) kinds.push_back(f.kind);
  // Compiler, then the Rich and header linkers, overlay, entry point, and the Go runtime last.
  const std::vector<FindingKind> expected = {FindingKind::Compiler, FindingKind::Linker, FindingKind::Linker,
                                             FindingKind::Overlay, FindingKind::EntryPoint,
                                             FindingKind::LanguageRuntime};
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace torv
