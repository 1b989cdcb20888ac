// The layout of a PE file as spans, on disk (file offsets) and in memory
// (RVAs): the headers, each section, each data directory, the overlay and the
// gaps on disk. Spans that overlap another section, or lie past the end of
// the file or of the image, carry the reason. The "File map" node lists the
// spans, its picture draws them, and the "Entropy" node names the location of
// a block from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

class FileImage;

enum class SpanKind : uint8_t { Headers, Section, Directory, Overlay, Gap };
enum class AddressSpace : uint8_t { Disk, Memory };

struct LayoutSpan {
  uint64_t start = 0;  // [start, end)
  uint64_t end = 0;
  SpanKind kind = SpanKind::Gap;
  AddressSpace space = AddressSpace::Disk;
  std::u16string name;     // the section's name, the directory's name
  std::u16string problem;  // why the span is wrong for the loader; empty when sound
  std::u16string note;     // a remark that is no fault
  uint64_t Size() const { return end - start; }
};

struct FileLayout {
  bool pe = false;         // headers and a section table were found
  uint64_t fileSize = 0;
  uint64_t imageSize = 0;  // SizeOfImage
  // Disk spans sorted by start, then memory spans sorted by start; at equal
  // starts the longer span first.
  std::vector<LayoutSpan> spans;
};

// At most this many section headers are read: the count is 16 bits, and only
// headers that lie in the file count.
inline constexpr uint32_t kMaxLayoutSections = 65535;

FileLayout ReadFileLayout(const FileImage& image);

// "Headers", "Section", "Directory", "Overlay", "Gap".
std::u16string_view SpanKindText(SpanKind kind);
// "disk", "memory".
std::u16string_view AddressSpaceText(AddressSpace space);

// What the "Entropy" node names as the place of a file offset: "Certificate
// table", a section's name, "Headers", "Overlay" or "Gap", in that order of
// precedence; empty for a file without PE headers. Answers a rising series
// of offsets in one walk.
class LocationNamer {
 public:
  explicit LocationNamer(const FileLayout& layout);
  // Offsets must not decrease from one call to the next.
  std::u16string_view At(uint64_t offset);

 private:
  struct Interval {
    uint64_t start, end;
    std::u16string_view name;
  };
  std::vector<Interval> intervals_;  // disjoint, sorted by start
  size_t next_ = 0;
};

}  // namespace torv
