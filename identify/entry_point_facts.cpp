// The section that holds the entry point, with the entropy of its raw data.
#include <algorithm>

#include "decoders/entropy.h"
#include "decoders/section_table.h"
#include "decoders/section_text.h"
#include "document/text.h"
#include "identify/facts_parts.h"

namespace torv::facts {

namespace {

constexpr uint32_t kWritable = 0x80000000;
// Compressed or encrypted bytes measure close to 8 bits per byte; compiled
// code stays near 6. From 7 on, code that runs first is most likely unpacked
// at run time.
constexpr float kPackedEntropy = 7.0f;

// The section whose [VirtualAddress, VirtualAddress + VirtualSize) holds
// rva (SizeOfRawData standing in for a VirtualSize of 0, as the loader takes
// it): the one RvaToOffset picks, when it truly holds the address. A hostile
// SizeOfRawData cannot stretch a section over every address.
const SectionFacts* HoldingSection(const FileImage& image, const HeaderLayout& layout,
                                   const std::vector<SectionFacts>& sections, uint32_t rva) {
  if (sections.empty()) return nullptr;
  const auto index = SectionIndexOfRva(image, layout, rva, static_cast<uint32_t>(sections.size() - 1));
  if (!index || *index >= sections.size()) return nullptr;
  const SectionFacts& section = sections[*index];
  const uint64_t extent = section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
  if (rva < section.virtualAddress || rva - uint64_t{section.virtualAddress} >= extent) return nullptr;
  return &section;
}

}  // namespace

// The packed hint, kept conservative so that ordinary programs never get it:
//  - the entry section's raw data measures at least 7 bits per byte;
//  - the entry point lies in no section (in the headers or past every
//    section), which no linker produces;
//  - the entry point lies in the last of several sections and that section is
//    writable: a stub appended by a packer that unpacks over its own image.
//    Linkers put code first and never make it writable.
void AddEntryPointFact(const FileImage& image, std::vector<Finding>& out) {
  const auto layout = LocateHeaders(image);
  if (!layout) return;
  const auto header = ReadOptionalHeaderFacts(image, *layout);
  if (!header || header->entryPoint == 0) return;
  const uint32_t rva = header->entryPoint;
  const auto sections = ReadSections(image, *layout, *header);
  Finding finding{FindingKind::EntryPoint};
  AppendParts(finding.evidence, {u"AddressOfEntryPoint 0x", Hex8(rva)});
  const SectionFacts* section = HoldingSection(image, *layout, sections, rva);
  if (!section) {
    finding.name = u"(no section)";
    finding.evidence += u", in no section";
    finding.packedHint = true;
    out.push_back(std::move(finding));
    return;
  }
  finding.name = FullSectionName(image, section->header);
  const float entropy = ByteEntropyBits(image.Bytes(section->rawBegin, section->rawEnd - section->rawBegin));
  AppendParts(finding.evidence, {u", section ", RvaSectionText(image, rva), u", entropy ", EntropyText(entropy)});
  const bool last = sections.size() > 1 && section == &sections.back();
  const bool writableLast = last && (section->characteristics & kWritable);
  if (entropy >= kPackedEntropy) finding.evidence += u"; high entropy: packed or encrypted code";
  if (writableLast) finding.evidence += u"; the last section, writable";
  finding.packedHint = entropy >= kPackedEntropy || writableLast;
  out.push_back(std::move(finding));
}

}  // namespace torv::facts
