// The toolchain that built the file: the newest compiler products of each
// language and the newest linker product the Rich header records (named by
// the Rich header view's own product table), then the optional header's
// linker version, named after the linker the file's traits point to.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "decoders/rich_block.h"
#include "decoders/rich_products.h"
#include "decoders/section_table.h"
#include "document/text.h"
#include "identify/facts_parts.h"

namespace torv::facts {

namespace {

// The Visual Studio releases from 2015 on share the product ids of 2015, so
// the release is told by the build: the first build of each release (the
// cl.exe 19.xx builds). Builds from the sentinel on are not known yet.
struct Release {
  uint16_t firstBuild;
  std::u16string_view toolset;  // MSVC toolset version
  std::u16string_view name;
};
constexpr std::array<Release, 40> kReleases = {{
    {23026, u"14.0", u"Visual Studio 2015"},          {23506, u"14.0", u"Visual Studio 2015 Update 1"},
    {23918, u"14.0", u"Visual Studio 2015 Update 2"}, {24210, u"14.0", u"Visual Studio 2015 Update 3"},
    {25017, u"14.10", u"Visual Studio 2017 15.0"},    {25506, u"14.11", u"Visual Studio 2017 15.3"},
    {25830, u"14.12", u"Visual Studio 2017 15.5"},    {26128, u"14.13", u"Visual Studio 2017 15.6"},
    {26428, u"14.14", u"Visual Studio 2017 15.7"},    {26726, u"14.15", u"Visual Studio 2017 15.8"},
    {27023, u"14.16", u"Visual Studio 2017 15.9"},    {27508, u"14.20", u"Visual Studio 2019 16.0"},
    {27702, u"14.21", u"Visual Studio 2019 16.1"},    {27905, u"14.22", u"Visual Studio 2019 16.2"},
    {28105, u"14.23", u"Visual Studio 2019 16.3"},    {28314, u"14.24", u"Visual Studio 2019 16.4"},
    {28610, u"14.25", u"Visual Studio 2019 16.5"},    {28805, u"14.26", u"Visual Studio 2019 16.6"},
    {29110, u"14.27", u"Visual Studio 2019 16.7"},    {29333, u"14.28", u"Visual Studio 2019 16.8"},
    {29910, u"14.28", u"Visual Studio 2019 16.9"},    {30037, u"14.29", u"Visual Studio 2019 16.10"},
    {30133, u"14.29", u"Visual Studio 2019 16.11"},   {30705, u"14.30", u"Visual Studio 2022 17.0"},
    {31104, u"14.31", u"Visual Studio 2022 17.1"},    {31326, u"14.32", u"Visual Studio 2022 17.2"},
    {31629, u"14.33", u"Visual Studio 2022 17.3"},    {31933, u"14.34", u"Visual Studio 2022 17.4"},
    {32215, u"14.35", u"Visual Studio 2022 17.5"},    {32532, u"14.36", u"Visual Studio 2022 17.6"},
    {32822, u"14.37", u"Visual Studio 2022 17.7"},    {33130, u"14.38", u"Visual Studio 2022 17.8"},
    {33519, u"14.39", u"Visual Studio 2022 17.9"},    {33808, u"14.40", u"Visual Studio 2022 17.10"},
    {34120, u"14.41", u"Visual Studio 2022 17.11"},   {34433, u"14.42", u"Visual Studio 2022 17.12"},
    {34808, u"14.43", u"Visual Studio 2022 17.13"},   {35207, u"14.44", u"Visual Studio 2022 17.14"},
    {36000, u"", u""},                                {65535, u"", u""},
}};

// Products named for one Visual Studio before 2015 carry its toolset version.
struct OlderRelease {
  std::u16string_view suffix;  // the end of the product name
  std::u16string_view toolset;
};
constexpr std::array<OlderRelease, 9> kOlderReleases = {{
    {u"VS2013", u"12.0"},       {u"VS2012", u"11.0"},       {u"VS2010", u"10.0"},
    {u"VS2008", u"9.0"},        {u"VS2005", u"8.0"},        {u"VS2003 (.NET)", u"7.1"},
    {u"VS2002 (.NET)", u"7.0"}, {u"VS 6.0", u"6.0"},        {u"VC 6.0", u"6.0"},
}};

struct ProductVersion {
  std::u16string_view toolset;  // empty when not known
  std::u16string_view release;  // empty when not known
};

ProductVersion VersionOf(std::u16string_view productName, uint16_t build) {
  if (productName.ends_with(u"VS2015") || productName.ends_with(u"VS2017")) {
    if (build < kReleases.front().firstBuild) return {};
    const auto next = std::upper_bound(kReleases.begin(), kReleases.end(), build,
                                       [](uint16_t b, const Release& r) { return b < r.firstBuild; });
    const Release& release = *(next - 1);
    return {release.toolset, release.name};
  }
  for (const OlderRelease& older : kOlderReleases)
    if (productName.ends_with(older.suffix)) return {older.toolset, {}};
  return {};
}

enum class Role { None, CCompiler, CxxCompiler, Linker };

// The role of a product from its name: "C object, VS2015", "C++ Link-Time
// Code Generation ...", "Linker, VS2010" and so on.
Role RoleOf(std::u16string_view name) {
  if (name.starts_with(u"C++ ")) return Role::CxxCompiler;
  if (name.starts_with(u"C ")) return Role::CCompiler;
  if (name.starts_with(u"Linker")) return Role::Linker;
  return Role::None;
}

struct Newest {
  size_t index = 0;
  std::u16string_view name;
  bool found = false;
};

Finding ProductFinding(FindingKind kind, std::u16string_view findingName, const RichBlock& block, const Newest& newest,
                       bool checksumVerifies) {
  const RichBlockEntry& entry = block.entries[newest.index];
  const ProductVersion version = VersionOf(newest.name, entry.build);
  Finding finding{kind, std::u16string(findingName)};
  if (!version.toolset.empty()) AppendParts(finding.version, {version.toolset, u" "});
  finding.version += u"build ";
  AppendDecU(finding.version, entry.build);
  AppendParts(finding.evidence, {u"Rich header at ", OffsetText(block.start), u", entry "});
  AppendDecU(finding.evidence, newest.index);
  AppendParts(finding.evidence, {u" (", newest.name});
  if (!version.release.empty()) AppendParts(finding.evidence, {u"; ", version.release});
  finding.evidence += u"; count ";
  AppendDecU(finding.evidence, entry.count);
  finding.evidence += u")";
  if (!checksumVerifies) finding.evidence += u"; the Rich checksum does not verify";
  return finding;
}

// The Rich findings; true when the block names a linker product.
bool AddRichFacts(const FileImage& image, const std::optional<RichBlock>& block, std::vector<Finding>& out) {
  if (!block) return false;
  Newest cxx, c, linker;
  for (size_t i = 0; i < block->entries.size(); ++i) {
    const RichBlockEntry& entry = block->entries[i];
    const auto name = RichProductName(entry.productId, entry.build);
    if (!name) continue;
    Newest* slot = nullptr;
    switch (RoleOf(*name)) {
      case Role::CxxCompiler: slot = &cxx; break;
      case Role::CCompiler: slot = &c; break;
      case Role::Linker: slot = &linker; break;
      case Role::None: break;
    }
    if (slot && (!slot->found || entry.build > block->entries[slot->index].build)) *slot = {i, *name, true};
  }
  const bool verifies = RichLinkerChecksum(image, *block) == block->key;
  if (cxx.found) out.push_back(ProductFinding(FindingKind::Compiler, u"Microsoft Visual C++ (C++ compiler)", *block, cxx, verifies));
  if (c.found) out.push_back(ProductFinding(FindingKind::Compiler, u"Microsoft Visual C++ (C compiler)", *block, c, verifies));
  if (linker.found) out.push_back(ProductFinding(FindingKind::Linker, u"Microsoft LINK", *block, linker, verifies));
  return linker.found;
}

// Traits of GNU ld's PE output (MinGW): a COFF symbol table, or the ".CRT"
// or ".idata" section MinGW's start-up code and import libraries make.
// Microsoft's linker writes neither (it merges imports into .rdata), but a
// packer or another linker may, so the name is given only with linker major
// version 2 (binutils writes its own major version) and no Rich header.
std::u16string GnuTraits(const FileImage& image, const HeaderLayout& layout) {
  const auto nt = static_cast<uint64_t>(layout.ntHeaders);
  std::u16string traits;
  if (image.U32(nt + 0x0C) != 0) traits = u"COFF symbol table";
  const uint16_t count = std::min<uint16_t>(layout.numberOfSections, 96);
  for (uint16_t i = 0; i < count; ++i) {
    const auto header = SectionHeaderOffset(image, i);
    if (!header) break;
    const std::u16string name = ShortSectionName(image, *header);
    if (name != u".CRT" && name != u".idata") continue;
    if (traits.find(name) != std::u16string::npos) continue;
    AppendParts(traits, {traits.empty() ? u"" : u", ", name, u" section"});
  }
  return traits;
}

void AddLinkerVersion(const FileImage& image, bool richNamesLinker, bool hasRich, std::vector<Finding>& out) {
  const auto layout = LocateHeaders(image);
  if (!layout) return;
  const auto header = ReadOptionalHeaderFacts(image, *layout);
  if (!header) return;
  const uint8_t major = image.U8(header->offset + 2);
  const uint8_t minor = image.U8(header->offset + 3);
  Finding finding{FindingKind::Linker, u"Linker version"};
  AppendDecU(finding.version, major);
  finding.version += u'.';
  AppendDecU(finding.version, minor);
  AppendParts(finding.evidence, {u"Optional header at ", OffsetText(header->offset),
                                 u": MajorLinkerVersion.MinorLinkerVersion"});
  if (richNamesLinker) {
    finding.name = u"Microsoft LINK";
    finding.evidence += u"; the Rich header names Microsoft's linker";
  } else if (!hasRich && major == 2) {
    const std::u16string traits = GnuTraits(image, *layout);
    if (!traits.empty()) {
      finding.name = u"GNU ld";
      AppendParts(finding.evidence, {u"; no Rich header, linker major version 2 and GNU traits: ", traits});
    }
  }
  out.push_back(std::move(finding));
}

}  // namespace

void AddToolchainFacts(const FileImage& image, std::vector<Finding>& out) {
  auto block = DecodeRichBlock(image);
  // Without a start marker that decodes to "DanS" the entries are guesses.
  constexpr uint32_t kDansMarker = 0x536E6144;
  if (block && (image.U32(block->start) ^ block->key) != kDansMarker) block.reset();
  const bool richNamesLinker = AddRichFacts(image, block, out);
  AddLinkerVersion(image, richNamesLinker, block.has_value(), out);
}

}  // namespace torv::facts
