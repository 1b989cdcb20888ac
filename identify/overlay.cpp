// The overlay: what the file holds after the furthest section's raw data, as
// the loader places that data (the rounding RvaToOffset applies). The
// certificate table is addressed by file offset and lies outside the image;
// when it starts at or after that end it is not overlay: what follows it is
// (data appended after signing), else the gap before it, if any.
#include <algorithm>

#include "decoders/entropy.h"
#include "document/text.h"
#include "identify/facts_parts.h"

namespace torv {

namespace {

constexpr uint32_t kCertificateDirectory = 4;

struct OverlaySpan {
  uint64_t sectionsEnd = 0;
  uint64_t begin = 0;  // [begin, end): without the certificate table
  uint64_t end = 0;
  bool certificate = false;  // a certificate table lies after the sections
  uint64_t certificateOffset = 0;
  uint64_t certificateEnd = 0;
  uint64_t skipped = 0;  // bytes outside the table not counted (the gap when data follows it)
};

std::optional<OverlaySpan> LocateOverlay(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout || layout->numberOfSections == 0) return std::nullopt;
  const auto header = facts::ReadOptionalHeaderFacts(image, *layout);
  if (!header) return std::nullopt;
  const auto sections = facts::ReadSections(image, *layout, *header);
  uint64_t end = 0;
  for (const facts::SectionFacts& section : sections) end = std::max(end, section.rawEnd);
  if (end == 0) return std::nullopt;  // no section has raw data in the file: nothing to measure from
  const uint64_t fileSize = image.Size();
  OverlaySpan span{end, end, fileSize};
  if (header->directoryCount > kCertificateDirectory) {
    const uint64_t entry = layout->dataDirectories + 8ull * kCertificateDirectory;
    const uint32_t offset = image.U32(entry);
    const uint32_t size = image.U32(entry + 4);
    if (size != 0 && offset >= end && offset < fileSize) {
      span.certificate = true;
      span.certificateOffset = offset;
      span.certificateEnd = std::min<uint64_t>(uint64_t{offset} + size, fileSize);
      if (span.certificateEnd < fileSize) {
        span.begin = span.certificateEnd;
        span.skipped = offset - end;
      } else {
        span.end = offset;
      }
    }
  }
  if (span.begin >= span.end) return std::nullopt;
  return span;
}

}  // namespace

std::optional<OverlayFacts> FindOverlay(const FileImage& image) {
  const auto span = LocateOverlay(image);
  if (!span) return std::nullopt;
  OverlayFacts overlay;
  overlay.offset = span->begin;
  overlay.size = span->end - span->begin;
  overlay.entropy = ByteEntropyBits(image.Bytes(overlay.offset, overlay.size));
  return overlay;
}

namespace facts {

std::vector<SectionFacts> ReadSections(const FileImage& image, const HeaderLayout& layout,
                                       const OptionalHeaderFacts& header) {
  const uint64_t fileSize = image.Size();
  const uint64_t fitting =
      layout.sectionTable < fileSize ? (fileSize - layout.sectionTable) / kSectionHeaderSize : 0;
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(layout.numberOfSections, fitting));
  std::vector<SectionFacts> sections;
  sections.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    SectionFacts section;
    section.header = layout.sectionTable + uint64_t{i} * kSectionHeaderSize;
    section.virtualSize = image.U32(section.header + 0x08);
    section.virtualAddress = image.U32(section.header + 0x0C);
    section.sizeOfRawData = image.U32(section.header + 0x10);
    section.characteristics = image.U32(section.header + 0x24);
    const uint64_t begin =
        LoaderRawStart(image.U32(section.header + 0x14), header.fileAlignment, layout.numberOfSections > 1);
    if (section.sizeOfRawData != 0 && begin < fileSize) {
      section.rawBegin = begin;
      section.rawEnd = std::min(begin + section.sizeOfRawData, fileSize);
    }
    sections.push_back(section);
  }
  return sections;
}

void AddOverlayFact(const FileImage& image, std::vector<Finding>& out) {
  const auto span = LocateOverlay(image);
  if (!span) return;
  const auto overlay = FindOverlay(image);
  Finding finding{FindingKind::Overlay, u"Overlay"};
  AppendParts(finding.evidence, {u"offset ", OffsetText(overlay->offset), u", size "});
  AppendDecU(finding.evidence, overlay->size);
  AppendParts(finding.evidence, {u" bytes, entropy ", EntropyText(overlay->entropy)});
  if (span->certificate) {
    AppendParts(finding.evidence, {span->begin == span->certificateEnd ? u"; after" : u"; before",
                                   u" the certificate table at ", OffsetText(span->certificateOffset),
                                   u" (sections end at ", OffsetText(span->sectionsEnd), u")"});
    if (span->skipped != 0) {
      finding.evidence += u"; ";
      AppendDecU(finding.evidence, span->skipped);
      finding.evidence += u" bytes between the sections and the table not counted";
    }
  }
  out.push_back(std::move(finding));
}

}  // namespace facts

}  // namespace torv
