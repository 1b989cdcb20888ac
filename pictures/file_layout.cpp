/*
 * Maps a PE file's byte ranges (spans) on disk and in memory: headers, sections and data
 * directories, then the gaps and the overlay that are worked out from the disk spans already
 * collected. Spans that run past the file or image, or sections that overlap, get a problem text.
 * The result is sorted disk first, then by start, with the longer of two spans at one start first.
 * LocationNamer sweeps the disk spans into ordered, non-overlapping named intervals, and its At
 * must be asked for offsets that never decrease. A non-PE file yields only fileSize.
 */
#include "pictures/file_layout.h"

#include <algorithm>
#include <array>
#include <set>

#include "decoders/section_table.h"
#include "document/document.h"
#include "document/file_image.h"
#include "document/text.h"

namespace torv {

namespace {

// The directory slot whose address AddDirectories treats as a file offset, not an address in
// memory.
constexpr int kSecurityDirectory = 4;
// No more directory slots are read than this, whatever the header's count says.
constexpr uint32_t kDirectoryCount = 16;

struct HeaderFacts {
  uint64_t sizeOfHeaders = 0;
  uint64_t imageSize = 0;
  uint64_t fileAlignment = 0;
  uint32_t directoryCount = 0;
};

// Offsets from the NT headers to FileAlignment, SizeOfImage and SizeOfHeaders; the optional header
// keeps these three at the same place in PE32 and PE32+.
HeaderFacts ReadHeaderFacts(const FileImage& image, const HeaderLayout& layout) {
  const auto nt = static_cast<uint64_t>(layout.ntHeaders);
  HeaderFacts facts;
  facts.fileAlignment = image.U32(nt + 0x3C);
  facts.imageSize = image.U32(nt + 0x50);
  facts.sizeOfHeaders = image.U32(nt + 0x54);
  facts.directoryCount = std::min<uint32_t>(image.U32(layout.dataDirectoryCountOffset), kDirectoryCount);
  return facts;
}

// E.g. "Past the end of the file (0x1000)".
std::u16string PastText(std::u16string_view what, uint64_t limit) {
  return Concat({u"Past the end of the ", what, u" (0x", HexMin(limit), u")"});
}

// The short name of data directory i: "IMPORT" for "DIRECTORY_ENTRY_IMPORT".
std::u16string DirectoryShortName(int index) {
  // A name without the prefix is returned whole.
  constexpr std::u16string_view kPrefix = u"DIRECTORY_ENTRY_";
  std::u16string_view name = DirectoryName(index);
  if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
  return std::u16string(name);
}

class SpanCollector {
 public:
  explicit SpanCollector(FileLayout& layout) : layout_(layout) {}

  // Gaps and overlay are built inside the file and never get a problem. E.g. a file of 0x1000
  // bytes and a disk section 0xE00..0x1200 gets "Past the end of the file (0x1000)".
  void Add(uint64_t start, uint64_t end, SpanKind kind, AddressSpace space, std::u16string name = {}) {
    LayoutSpan span;
    span.start = start;
    span.end = end;
    span.kind = kind;
    span.space = space;
    span.name = std::move(name);
    const uint64_t limit = space == AddressSpace::Disk ? layout_.fileSize : layout_.imageSize;
    if (end > limit && kind != SpanKind::Gap && kind != SpanKind::Overlay)
      span.problem = PastText(space == AddressSpace::Disk ? u"file" : u"image", limit);
    layout_.spans.push_back(std::move(span));
  }

 private:
  FileLayout& layout_;
};

void AddSections(const FileImage& image, const HeaderLayout& header, const HeaderFacts& facts, SpanCollector& out) {
  // Stops at the first section header SectionHeaderOffset cannot give.
  const uint32_t count = std::min<uint32_t>(header.numberOfSections, kMaxLayoutSections);
  for (uint32_t i = 0; i < count; ++i) {
    const auto at = SectionHeaderOffset(image, i);
    if (!at) break;
    const std::u16string name = ShortSectionName(image, *at);
    const uint32_t virtualSize = image.U32(*at + 8);
    const uint32_t virtualAddress = image.U32(*at + 12);
    const uint32_t rawSize = image.U32(*at + 16);
    const uint32_t rawPointer = image.U32(*at + 20);
    if (rawSize != 0) {
      // The disk start comes from LoaderRawStart rather than from the raw pointer as stored.
      const uint64_t start = LoaderRawStart(rawPointer, static_cast<uint32_t>(facts.fileAlignment), count > 1);
      out.Add(start, start + rawSize, SpanKind::Section, AddressSpace::Disk, name);
    }
    // With no virtual size the raw size stands in; a section with both zero gets no memory span.
    // The 64-bit sum keeps e.g. 0xFFFFF000 + 0x2000 from wrapping.
    const uint64_t memorySize = virtualSize != 0 ? virtualSize : rawSize;
    if (memorySize != 0)
      out.Add(virtualAddress, uint64_t{virtualAddress} + memorySize, SpanKind::Section, AddressSpace::Memory, name);
  }
}

void AddDirectories(const FileImage& image, const HeaderLayout& header, const HeaderFacts& facts,
                    FileLayout& layout, SpanCollector& out) {
  for (uint32_t i = 0; i < facts.directoryCount; ++i) {
    // Eight bytes per slot, address then size; the loop stops at the first slot not wholly inside
    // the file.
    const uint64_t slot = header.dataDirectories + 8ull * i;
    if (!image.InFile(slot, 8)) break;
    const uint32_t address = image.U32(slot);
    const uint32_t size = image.U32(slot + 4);
    if (address == 0 || size == 0) continue;
    const std::u16string name = DirectoryShortName(static_cast<int>(i));
    if (i == kSecurityDirectory) {  // a file offset, never mapped
      out.Add(address, uint64_t{address} + size, SpanKind::Directory, AddressSpace::Disk, name);
      continue;
    }
    out.Add(address, uint64_t{address} + size, SpanKind::Directory, AddressSpace::Memory, name);
    // When the address maps at or past the file's end there is no disk span, and back() is then
    // the memory span added just above, which gets the note.
    const uint64_t offset = RvaToOffset(image, address);
    if (offset < layout.fileSize) {
      out.Add(offset, offset + size, SpanKind::Directory, AddressSpace::Disk, name);
    } else {
      layout.spans.back().note = u"Not backed by the file";
    }
  }
}

// Sections of one space that overlap: each is marked with the name of one
// section it overlaps.
void MarkOverlaps(std::vector<LayoutSpan>& spans, AddressSpace space) {
  // Sweep by start that keeps the span reaching furthest; a span starting before that end overlaps
  // it, and both are marked unless they already have a problem. E.g. A 0x400..0x800, B
  // 0x600..0x700, C 0x780..0x900: A gets "Overlaps B" and keeps it, B and C get "Overlaps A".
  std::vector<size_t> order;
  for (size_t i = 0; i < spans.size(); ++i)
    if (spans[i].kind == SpanKind::Section && spans[i].space == space) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return spans[a].start < spans[b].start; });
  size_t reach = SIZE_MAX;  // the span reaching furthest so far
  for (const size_t i : order) {
    if (reach != SIZE_MAX && spans[i].start < spans[reach].end) {
      const auto mark = [&](LayoutSpan& span, const LayoutSpan& other) {
        if (span.problem.empty()) span.problem = u"Overlaps " + (other.name.empty() ? u"a section" : other.name);
      };
      mark(spans[i], spans[reach]);
      mark(spans[reach], spans[i]);
    }
    if (reach == SIZE_MAX || spans[i].end > spans[reach].end) reach = i;
  }
}

// The overlay (after the last byte any section holds) and the stretches of
// the file before it that neither the headers nor a section hold.
void AddOverlayAndGaps(FileLayout& layout, SpanCollector& out) {
  // Collects the disk headers and sections, clamped to the file; sectionsEnd uses their unclamped
  // ends, including the headers' end.
  std::vector<std::pair<uint64_t, uint64_t>> held;
  uint64_t sectionsEnd = 0;
  for (const auto& span : layout.spans) {
    if (span.space != AddressSpace::Disk || span.kind == SpanKind::Directory) continue;
    held.emplace_back(span.start, std::min(span.end, layout.fileSize));
    sectionsEnd = std::max(sectionsEnd, span.end);
  }
  std::sort(held.begin(), held.end());
  // E.g. a 0x3000-byte file with headers 0..0x400, .text 0x400..0x1400 and .data 0x1600..0x2000
  // gives a gap at 0x1400..0x1600 and an overlay at 0x2000..0x3000.
  const uint64_t overlay = std::min(sectionsEnd, layout.fileSize);
  uint64_t covered = 0;
  for (const auto& [start, end] : held) {
    if (start >= overlay) break;
    if (start > covered) out.Add(covered, start, SpanKind::Gap, AddressSpace::Disk);
    covered = std::max(covered, end);
  }
  if (covered < overlay) out.Add(covered, overlay, SpanKind::Gap, AddressSpace::Disk);
  if (overlay < layout.fileSize) out.Add(overlay, layout.fileSize, SpanKind::Overlay, AddressSpace::Disk, u"Overlay");
}

}  // namespace

// Indexed by the enumerator's value, so the texts follow SpanKind's order.
std::u16string_view SpanKindText(SpanKind kind) {
  static constexpr std::array<std::u16string_view, 5> kTexts = {u"Headers", u"Section", u"Directory", u"Overlay",
                                                                u"Gap"};
  return kTexts[static_cast<size_t>(kind)];
}

std::u16string_view AddressSpaceText(AddressSpace space) { return space == AddressSpace::Disk ? u"disk" : u"memory"; }

FileLayout ReadFileLayout(const FileImage& image) {
  FileLayout layout;
  layout.fileSize = image.Size();
  const auto header = LocateHeaders(image);
  // Needs located, readable NT headers and the DOS signature at offset 0; otherwise the layout
  // stays empty with pe false.
  if (!header || !NtHeadersReadable(image) || image.U16(0) != 0x5A4D) return layout;
  layout.pe = true;
  const HeaderFacts facts = ReadHeaderFacts(image, *header);
  layout.imageSize = facts.imageSize;
  SpanCollector out(layout);
  const uint64_t tableEnd = header->sectionTable + uint64_t{header->numberOfSections} * kSectionHeaderSize;
  // SizeOfHeaders when set, otherwise the end of the section table.
  const uint64_t headersEnd = facts.sizeOfHeaders != 0 ? facts.sizeOfHeaders : tableEnd;
  out.Add(0, headersEnd, SpanKind::Headers, AddressSpace::Disk, u"Headers");
  out.Add(0, headersEnd, SpanKind::Headers, AddressSpace::Memory, u"Headers");
  AddSections(image, *header, facts, out);
  AddDirectories(image, *header, facts, layout, out);
  // Overlaps are marked before gaps and overlay are added, and those come last because they are
  // derived from the disk spans already present.
  MarkOverlaps(layout.spans, AddressSpace::Disk);
  MarkOverlaps(layout.spans, AddressSpace::Memory);
  AddOverlayAndGaps(layout, out);
  std::stable_sort(layout.spans.begin(), layout.spans.end(), [](const LayoutSpan& a, const LayoutSpan& b) {
    if (a.space != b.space) return a.space == AddressSpace::Disk;
    if (a.start != b.start) return a.start < b.start;
    // A containing span sorts before the spans it contains.
    return a.end > b.end;
  });
  return layout;
}

// ---- LocationNamer ---------------------------------------------------------

namespace {

// Precedence of the places a block can lie in, highest first.
enum Place : size_t { kCertificate, kSection, kHeaders, kOverlay, kGap, kPlaces };

// Directories other than the certificate table give kPlaces and take no part in naming.
Place PlaceOf(const LayoutSpan& span, size_t securityIndex, size_t index) {
  switch (span.kind) {
    case SpanKind::Section: return kSection;
    case SpanKind::Headers: return kHeaders;
    case SpanKind::Overlay: return kOverlay;
    case SpanKind::Gap: return kGap;
    case SpanKind::Directory: return index == securityIndex ? kCertificate : kPlaces;
  }
  return kPlaces;
}

}  // namespace

// Turns each usable disk span into an open and a close event, then names each stretch between
// event positions by the highest-precedence place open there. A section stretch takes the name of
// the open section earliest in layout order, or "Section" when unnamed. Adjacent stretches with
// one name merge into one interval.
LocationNamer::LocationNamer(const FileLayout& layout) {
  static constexpr std::array<std::u16string_view, kPlaces> kNames = {u"Certificate table", u"", u"Headers",
                                                                      u"Overlay", u"Gap"};
  struct Event {
    uint64_t at;
    bool opens;
    size_t span;
  };
  std::vector<Event> events;
  // Index of the last disk SECURITY directory that has a length.
  size_t security = SIZE_MAX;
  for (size_t i = 0; i < layout.spans.size(); ++i) {
    const LayoutSpan& span = layout.spans[i];
    if (span.space != AddressSpace::Disk || span.start >= span.end) continue;
    if (span.kind == SpanKind::Directory && span.name == u"SECURITY") security = i;
  }
  for (size_t i = 0; i < layout.spans.size(); ++i) {
    const LayoutSpan& span = layout.spans[i];
    if (span.space != AddressSpace::Disk || span.start >= span.end) continue;
    if (PlaceOf(span, security, i) == kPlaces) continue;
    events.push_back({span.start, true, i});
    events.push_back({span.end, false, i});
  }
  // Ordered by position only: every event at a position is applied before the next stretch is
  // named, so open and close order there does not matter.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  std::array<size_t, kPlaces> open{};
  std::set<size_t> sections;  // open sections by position in the layout
  uint64_t from = 0;
  for (size_t e = 0; e < events.size();) {
    const uint64_t at = events[e].at;
    if (at > from) {
      std::u16string_view name;
      for (size_t place = 0; place < kPlaces && name.empty(); ++place) {
        if (place == kSection) {
          if (!sections.empty()) name = layout.spans[*sections.begin()].name;
          if (name.empty() && !sections.empty()) name = u"Section";
        } else if (open[place] > 0) {
          name = kNames[place];
        }
      }
      // A stretch with no open place gets no interval, so At returns an empty name there.
      if (!name.empty()) {
        if (!intervals_.empty() && intervals_.back().end == from && intervals_.back().name == name)
          intervals_.back().end = at;
        else
          intervals_.push_back({from, at, name});
      }
    }
    for (; e < events.size() && events[e].at == at; ++e) {
      const Event& event = events[e];
      const Place place = PlaceOf(layout.spans[event.span], security, event.span);
      if (place == kSection) {
        if (event.opens) sections.insert(event.span);
        else sections.erase(event.span);
      } else {
        // Adding size_t(-1) wraps round to a decrement of one.
        open[place] += event.opens ? 1 : static_cast<size_t>(-1);
      }
    }
    from = at;
  }
}

// The cursor only moves forward, so offsets must not decrease between calls; e.g. with Headers
// 0..0x400 and .text 0x400..0x1400, At(0x500) steps past Headers and returns ".text".
std::u16string_view LocationNamer::At(uint64_t offset) {
  while (next_ < intervals_.size() && intervals_[next_].end <= offset) ++next_;
  if (next_ < intervals_.size() && intervals_[next_].start <= offset) return intervals_[next_].name;
  return {};
}

}  // namespace torv
