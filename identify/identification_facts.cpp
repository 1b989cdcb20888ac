// The findings drawn from the decoded structures, in their fixed order, and
// the texts of the finding kinds.
#include "identify/identification_facts.h"

#include <array>
#include <charconv>
#include <cmath>

#include "document/text.h"
#include "identify/facts_parts.h"

namespace torv {

namespace {

struct KindText {
  FindingKind kind;
  std::u16string_view text;
};

// Each kind has one entry here, and each text names one kind, so the two lookups below undo each
// other.
constexpr std::array<KindText, 10> kKindTexts = {{
    {FindingKind::Compiler, u"compiler"},
    {FindingKind::Linker, u"linker"},
    {FindingKind::LanguageRuntime, u"language runtime"},
    {FindingKind::Packer, u"packer"},
    {FindingKind::Protector, u"protector"},
    {FindingKind::Installer, u"installer"},
    {FindingKind::Bundle, u"archive or script bundle"},
    {FindingKind::DotNetRuntime, u".NET runtime"},
    {FindingKind::Overlay, u"overlay"},
    {FindingKind::EntryPoint, u"entry point"},
}};

}  // namespace

std::u16string_view FindingKindText(FindingKind kind) {
  for (const KindText& entry : kKindTexts)
    if (entry.kind == kind) return entry.text;
  // A kind missing from the table gets an empty text.
  return {};
}

// The match is exact and case-sensitive: "packer" gives FindingKind::Packer, while "Packer" gives
// nothing.
std::optional<FindingKind> FindingKindFromText(std::u16string_view text) {
  for (const KindText& entry : kKindTexts)
    if (entry.text == text) return entry.kind;
  return std::nullopt;
}

std::vector<Finding> IdentificationFacts(const FileImage& image) {
  // Each row's kind, name, version and evidence come from these findings, in the order the calls
  // below append them.
  std::vector<Finding> findings;
  // An image that is not loaded yields no findings at all, not even Go's.
  if (!image.Loaded()) return findings;
  // The structure facts need a PE file; Go's build information is found by
  // its own magic in any file.
  if (facts::HasPeSignature(image)) {
    // These calls run in a fixed order, which becomes the row order of the view: toolchain, .NET
    // runtime, overlay, entry point, then Go.
    facts::AddToolchainFacts(image, findings);
    facts::AddDotNetFacts(image, findings);
    facts::AddOverlayFact(image, findings);
    facts::AddEntryPointFact(image, findings);
  }
  facts::AddGoFact(image, findings);
  return findings;
}

namespace facts {

std::u16string OffsetText(uint64_t offset) { return u"0x" + Hex8(offset); }

// Writes fixed notation with two decimals: 7.994 gives "7.99" and 8.0 gives "8.00".
std::u16string EntropyText(double bits) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), bits, std::chars_format::fixed, 2);
  return Widen(std::string_view(text.data(), static_cast<size_t>(result.ptr - text.data())));
}

bool HasPeSignature(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  // The signature is compared only when its four bytes lie inside the file.
  return layout && image.InFile(static_cast<uint64_t>(layout->ntHeaders), 4) &&
         image.U32(static_cast<uint64_t>(layout->ntHeaders)) == kPeSignature;
}

std::optional<OptionalHeaderFacts> ReadOptionalHeaderFacts(const FileImage& image, const HeaderLayout& layout) {
  const auto nt = static_cast<uint64_t>(layout.ntHeaders);
  // All of the PE32 NT headers must be in the file before any field is read.
  if (!image.InFile(nt, kNtHeaders32Size) || image.U32(nt) != kPeSignature) return std::nullopt;
  OptionalHeaderFacts header;
  header.offset = nt + 0x18;
  // For PE32+, ImageBase is 8 bytes at 0x18; PE32 keeps BaseOfData there and has a 4-byte
  // ImageBase at 0x1C.
  header.pe32plus = image.U16(header.offset) == 0x20B;
  // PE32+ needs the larger size, which can only be checked once the magic is known.
  if (header.pe32plus && !image.InFile(nt, kNtHeaders64Size)) return std::nullopt;
  header.imageBase = header.pe32plus ? image.U64(header.offset + 0x18) : image.U32(header.offset + 0x1C);
  header.entryPoint = image.U32(header.offset + 0x10);
  header.fileAlignment = image.Read<uint32_t>(nt + 0x3C);
  header.directoryCount = image.U32(layout.dataDirectoryCountOffset);
  return header;
}

}  // namespace facts

}  // namespace torv
