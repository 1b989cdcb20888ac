/*
 * Turns an image-bearing resource entry into the facts its detail row shows and, on request, a
 * stand-alone file. Build chooses by resource type: single icons and cursors go through ReadMember
 * and IconFile, bitmaps through ReadDib and BitmapFile, and groups read their entries and fetch
 * each named image through the MemberLookup before reusing ReadMember and IconFile. Any other
 * numeric type, and a named type, is tested for a PNG, GIF or JPEG signature in Stored. A file is
 * made only with ImageUse::Save and only once the facts are Sound.
 */
#include "pictures/resource_image.h"

#include <algorithm>
#include <set>

#include "document/text.h"

namespace torv {

namespace {

// Header sizes: the icon directory, one entry of the rebuilt .ico/.cur directory, one entry of a
// group resource, and the hot spot that starts each cursor image.
constexpr size_t kIconDirSize = 6, kIconDirEntrySize = 16, kGroupEntrySize = 14, kHotspotSize = 4;
constexpr size_t kBmpFileHeaderSize = 14;
// A group whose images add up to more than this is refused: a hostile group
// can name one large image thousands of times.
constexpr uint64_t kMaxGroupBytes = uint64_t{64} << 20;
// The note names this many left-out members, then counts the rest.
constexpr size_t kMaxNamedInNote = 8;

// Little-endian 16-bit read; callers check that `at + 1` lies inside `b`.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Little-endian: the low half first. Only the low 32 bits of `v` are written.
void Put32(std::vector<uint8_t>& out, uint64_t v) {
  Put16(out, static_cast<uint32_t>(v & 0xFFFF));
  Put16(out, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}

// One icon or cursor image: its facts, its bytes (after a cursor's hot spot)
// and the hot spot.
struct Member {
  ImageFacts facts;
  std::span<const uint8_t> image;
  uint16_t hotspotX = 0, hotspotY = 0;
};

// A cursor image starts with its hot spot X and Y; fewer than 4 bytes give only a problem. For
// example, 3 bytes give "Truncated cursor: 3 of 4 bytes". ReadPng takes no kind, so the kind is
// set after it, while ReadDib is given the kind.
Member ReadMember(std::span<const uint8_t> bytes, bool cursor) {
  const ImageKind kind = cursor ? ImageKind::Cursor : ImageKind::Icon;
  Member m;
  m.image = bytes;
  if (cursor) {
    if (bytes.size() < kHotspotSize) {
      m.facts.kind = kind;
      m.facts.problem = bytes.empty() ? u"Empty cursor: 0 bytes"
                                      : u"Truncated cursor: " + GroupedCount(bytes.size()) + u" of 4 bytes";
      return m;
    }
    m.hotspotX = Le16(bytes, 0);
    m.hotspotY = Le16(bytes, 2);
    // From here on the image excludes the hot spot, so the size and offset that IconFile writes
    // cover the image alone.
    m.image = bytes.subspan(kHotspotSize);
  }
  if (IsPng(m.image)) {
    m.facts = ReadPng(m.image);
    m.facts.kind = kind;
  } else {
    m.facts = ReadDib(m.image, kind);
  }
  return m;
}

// The directory stores 256 and above as 0: 256 gives 0, 48 gives 48.
uint8_t DirectoryDimension(uint32_t pixels) { return pixels >= 256 ? 0 : static_cast<uint8_t>(pixels); }

// ICONDIR and its entries, then the images.
std::vector<uint8_t> IconFile(const std::vector<Member>& members, bool cursor) {
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, cursor ? 2 : 1);
  Put16(out, static_cast<uint32_t>(members.size()));
  // The first image follows the directory: with 3 members, 6 + 3 * 16 = 54.
  uint64_t offset = kIconDirSize + kIconDirEntrySize * members.size();
  for (const Member& m : members) {
    out.push_back(DirectoryDimension(m.facts.width));
    out.push_back(DirectoryDimension(m.facts.height));
    // The colour count byte: depth 4 gives 16; depth 8 or more gives 0.
    out.push_back(m.facts.bitDepth < 8 ? static_cast<uint8_t>(1u << m.facts.bitDepth) : 0);
    out.push_back(0);
    // Icons store planes (1) and bit depth here; cursors store the hot spot in the same two
    // fields.
    Put16(out, cursor ? m.hotspotX : 1);
    Put16(out, cursor ? m.hotspotY : m.facts.bitDepth);
    Put32(out, m.image.size());
    Put32(out, offset);
    offset += m.image.size();
  }
  // The images follow in member order, matching the offsets summed above.
  for (const Member& m : members) out.insert(out.end(), m.image.begin(), m.image.end());
  return out;
}

// Resource bitmaps lack the 14-byte file header. The pixel offset skips that header, the DIB
// header and the colour table: 14 + 40 + 1024 = 1078 for a 256-colour bitmap.
std::vector<uint8_t> BitmapFile(std::span<const uint8_t> dib, const DibLayout& layout) {
  std::vector<uint8_t> out;
  out.reserve(kBmpFileHeaderSize + dib.size());
  out.push_back('B');
  out.push_back('M');
  Put32(out, kBmpFileHeaderSize + dib.size());
  Put32(out, 0);
  Put32(out, kBmpFileHeaderSize + layout.headerSize + layout.tableBytes);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// Compares pixel areas in 64 bits, so 65535 x 65535 does not wrap; on equal areas the greater
// depth wins.
bool Larger(const ImageFacts& a, const ImageFacts& b) {
  const uint64_t pa = uint64_t{a.width} * a.height, pb = uint64_t{b.width} * b.height;
  return pa != pb ? pa > pb : a.bitDepth > b.bitDepth;
}

// An icon or cursor group: the images it names by ID, found through `lookup`.
SavedImage Group(const ResourceBytes& data, bool cursor, const MemberLookup& lookup, bool makeFile) {
  SavedImage out;
  out.facts.kind = cursor ? ImageKind::CursorGroup : ImageKind::IconGroup;
  out.extension = cursor ? u".cur" : u".ico";
  const std::u16string what = cursor ? u"cursor group" : u"icon group";
  const auto bytes = data.bytes;
  if (bytes.size() < kIconDirSize) {
    out.facts.problem = bytes.empty() ? u"Empty " + what + u": 0 bytes"
                                      : u"Truncated " + what + u": " + GroupedCount(bytes.size()) + u" of 6 bytes";
    return out;
  }
  // The image count is at offset 4 of the group header.
  const uint16_t count = Le16(bytes, 4);
  // Example: 3 entries need 6 + 3 * 14 = 48 bytes.
  const uint64_t needed = kIconDirSize + uint64_t{count} * kGroupEntrySize;
  if (needed > bytes.size()) {
    out.facts.problem =
        u"Truncated " + what + u": " + GroupedCount(bytes.size()) + u" of " + GroupedCount(needed) + u" bytes";
    return out;
  }
  std::vector<Member> members;
  std::set<uint16_t> taken;
  std::vector<std::u16string> leftOut;
  uint64_t total = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // The image ID sits at offset 12 of each 14-byte entry.
    const uint16_t id = Le16(bytes, kIconDirSize + size_t{i} * kGroupEntrySize + 12);
    if (!taken.insert(id).second) continue;  // an ID named twice gives one image
    // Without a lookup, every member counts as missing.
    const auto found = lookup ? lookup(cursor ? kRtCursor : kRtIcon, id) : std::nullopt;
    if (!found) {
      leftOut.push_back(u"ID " + DecU(id) + u" missing");
      continue;
    }
    // Counted before the member is read, so that the reading stays bounded too.
    total += found->bytes.size();
    // Going over the limit fails the whole group, and the members gathered so far are dropped.
    if (total > kMaxGroupBytes) {
      out.facts.problem = u"The " + what + u"'s images add up to more than 64 MB";
      return out;
    }
    // A member that cannot be read is left out with its reason, and the rest of the group still
    // counts.
    Member m = ReadMember(found->bytes, cursor);
    if (!m.facts.Sound()) {
      leftOut.push_back(u"ID " + DecU(id) + u": " + m.facts.problem);
      continue;
    }
    members.push_back(m);
  }
  // With 11 left out, eight are named, followed by "; and 3 more".
  for (size_t i = 0; i < leftOut.size() && i < kMaxNamedInNote; ++i)
    out.note += (i == 0 ? u"Left out: " : u"; ") + leftOut[i];
  if (leftOut.size() > kMaxNamedInNote) out.note += u"; and " + DecU(leftOut.size() - kMaxNamedInNote) + u" more";
  // "names no images" only when the header count is 0; otherwise every entry was a duplicate,
  // missing or unreadable.
  if (members.empty()) {
    out.facts.problem = count == 0 ? u"The " + what + u" names no images"
                                   : u"None of the " + what + u"'s " + DecU(count) + u" images can be shown";
    return out;
  }
  // With Larger as the ordering, min_element returns the largest member; among equals, the first.
  const auto largest = std::min_element(members.begin(), members.end(),
                                        [](const Member& a, const Member& b) { return Larger(a.facts, b.facts); });
  // The group keeps its own kind while stating its largest member's facts.
  const ImageKind kind = out.facts.kind;
  out.facts = largest->facts;
  out.facts.kind = kind;
  // Counts the members that can be shown, after duplicates and left-out IDs, not the header count.
  out.images = static_cast<uint32_t>(members.size());
  if (makeFile) out.file = IconFile(members, cursor);
  return out;
}

SavedImage Single(const ResourceBytes& data, bool cursor, bool makeFile) {
  SavedImage out;
  out.extension = cursor ? u".cur" : u".ico";
  const Member m = ReadMember(data.bytes, cursor);
  out.facts = m.facts;
  if (makeFile && out.facts.Sound()) out.file = IconFile({m}, cursor);
  return out;
}

// `layout` is filled by ReadDib and gives BitmapFile the header and colour table sizes.
SavedImage Bitmap(const ResourceBytes& data, bool makeFile) {
  SavedImage out;
  out.extension = u".bmp";
  DibLayout layout;
  out.facts = ReadDib(data.bytes, ImageKind::Bitmap, &layout);
  if (makeFile && out.facts.Sound()) out.file = BitmapFile(data.bytes, layout);
  return out;
}

// Nothing when no known signature matches, which ReadResourceImage passes on as "not an image".
std::optional<SavedImage> Stored(const ResourceBytes& data, bool makeFile) {
  SavedImage out;
  const auto bytes = data.bytes;
  if (IsPng(bytes)) {
    out.facts = ReadPng(bytes);
    out.extension = u".png";
  } else if (IsGif(bytes)) {
    out.facts = ReadGif(bytes);
    out.extension = u".gif";
  } else if (IsJpeg(bytes)) {
    out.facts = ReadJpeg(bytes);
    out.extension = u".jpg";
  } else {
    return std::nullopt;
  }
  // The file holds fewer bytes than the data entry claims: 1000 present of 4096 claimed states
  // "1000 of 4096 bytes".
  if (out.facts.Sound() && data.claimed > bytes.size())
    out.facts.problem = u"Truncated " + std::u16string(ImageKindText(out.facts.kind)) + u": " +
                        GroupedCount(bytes.size()) + u" of " + GroupedCount(data.claimed) + u" bytes";
  if (makeFile && out.facts.Sound()) out.file.assign(bytes.begin(), bytes.end());
  return out;
}

// Known types go by type, so a PNG inside an icon is found by ReadMember; unknown numeric types
// and named types fall through to signature testing.
std::optional<SavedImage> Build(std::optional<uint16_t> type, const ResourceBytes& data, const MemberLookup& members,
                                bool makeFile) {
  if (type) {
    switch (*type) {
      case kRtIcon: return Single(data, false, makeFile);
      case kRtCursor: return Single(data, true, makeFile);
      case kRtBitmap: return Bitmap(data, makeFile);
      case kRtGroupIcon: return Group(data, false, members, makeFile);
      case kRtGroupCursor: return Group(data, true, members, makeFile);
      default: break;
    }
  }
  return Stored(data, makeFile);
}

}  // namespace

// ImageUse::Describe still reads the facts, but no file bytes are built.
std::optional<SavedImage> ReadResourceImage(std::optional<uint16_t> type, const ResourceBytes& data,
                                            const MemberLookup& members, ImageUse use) {
  return Build(type, data, members, use == ImageUse::Save);
}

std::u16string ImageSizeText(const ImageFacts& facts) {
  return DecU(facts.width) + u" x " + DecU(facts.height) + u", " + DecU(facts.bitDepth) +
         (facts.bitDepth == 1 ? u" bit" : u" bits");
}

}  // namespace torv
