// Go's build information: the linker writes a 32-byte header that starts
// with "\xff Go buildinf:" at a 16-byte aligned offset in a data section.
// Byte 14 is the pointer size, byte 15 the flags. From Go 1.18 on (flag 0x2)
// the version and the module information follow the header inline, each
// with a varint length; before, two pointers after the magic lead to Go
// strings (data pointer and length) in the image, which are found through the
// PE's address mapping. The module information is lines of tab-separated
// fields ("path\t<main package>", "mod\t<module>\t<version>\t..."), framed
// by 16 sentinel bytes at both ends. A file without the header (Go's linker
// has left it out of some builds) still holds the module information as the
// runtime's copy, between the same two sentinels: it gives the module path
// and version, but no Go version.
#include <algorithm>
#include <functional>
#include <string_view>

#include "document/text.h"
#include "identify/facts_parts.h"

namespace torv {

namespace {

constexpr std::string_view kMagic = "\xff Go buildinf:";
constexpr uint64_t kHeaderSize = 32;
constexpr uint64_t kAlignment = 16;
constexpr uint8_t kBigEndian = 0x1;
constexpr uint8_t kInline = 0x2;
// A version is a few dozen bytes; module information lists every dependency,
// which stays far below this.
constexpr uint64_t kMaxVersion = 256;
constexpr uint64_t kMaxModuleInfo = 4u << 20;
constexpr size_t kSentinel = 16;
// The sentinels Go writes around the module information (the end one holds a NUL byte).
constexpr std::string_view kSentinelStart{"\x30\x77\xaf\x0c\x92\x74\x08\x02\x41\xe1\xc1\x07\xe6\xd6\x18\xe6", 16};
constexpr std::string_view kSentinelEnd{"\xf9\x32\x43\x31\x86\x18\x20\x72\x00\x82\x42\x10\x41\x16\xd8\xf2", 16};
static_assert(kSentinelStart.size() == kSentinel && kSentinelEnd.size() == kSentinel);

struct Text {
  uint64_t offset = 0;
  std::string_view bytes;
};

std::string_view View(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Unsigned LEB128 (Go's uvarint) at `at`; its end goes to `at`.
std::optional<uint64_t> Uvarint(const FileImage& image, uint64_t& at) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const auto byte = image.Read<uint8_t>(at);
    if (!byte || !image.InFile(at, 1)) return std::nullopt;
    ++at;
    value |= uint64_t{*byte & 0x7Fu} << shift;
    if ((*byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// How a stated length is taken: the version must lie wholly in the file and
// be short (else the header is not Go's); the module information is cut to
// the file and the cap.
enum class Fit { Whole, Clamp };

std::optional<uint64_t> FittedLength(uint64_t length, uint64_t room, uint64_t cap, Fit fit) {
  if (fit == Fit::Whole && (length > room || length > cap)) return std::nullopt;
  return std::min({length, room, cap});
}

// A varint-prefixed string.
std::optional<Text> InlineString(const FileImage& image, uint64_t& at, uint64_t cap, Fit fit) {
  const auto length = Uvarint(image, at);
  if (!length || at > image.Size()) return std::nullopt;
  const auto available = FittedLength(*length, image.Size() - at, cap, fit);
  if (!available) return std::nullopt;
  const Text text{at, View(image.Bytes(at, *available))};
  at += std::min<uint64_t>(*length, image.Size() - at);
  return text;
}

struct Pointers {
  uint8_t size = 0;
  bool bigEndian = false;
  uint64_t imageBase = 0;
};

std::optional<uint64_t> ReadPointer(const FileImage& image, uint64_t at, const Pointers& p) {
  if (!image.InFile(at, p.size)) return std::nullopt;
  uint64_t value = 0;
  for (uint8_t i = 0; i < p.size; ++i) {
    const uint8_t byte = image.U8(at + (p.bigEndian ? i : p.size - 1u - i));
    value = (value << 8) | byte;
  }
  return value;
}

// File offset of a virtual address of the image; nothing outside the file.
std::optional<uint64_t> VaToOffset(const FileImage& image, uint64_t va, const Pointers& p) {
  if (va < p.imageBase || va - p.imageBase > UINT32_MAX) return std::nullopt;
  const uint64_t offset = RvaToOffset(image, static_cast<uint32_t>(va - p.imageBase));
  if (offset >= image.Size()) return std::nullopt;
  return offset;
}

// A Go string header (data pointer, length) at virtual address `va`.
std::optional<Text> GoString(const FileImage& image, uint64_t va, const Pointers& p, uint64_t cap, Fit fit) {
  const auto header = VaToOffset(image, va, p);
  if (!header) return std::nullopt;
  const auto data = ReadPointer(image, *header, p);
  const auto length = ReadPointer(image, *header + p.size, p);
  if (!data || !length) return std::nullopt;
  const auto offset = VaToOffset(image, *data, p);
  if (!offset) return std::nullopt;
  const auto available = FittedLength(*length, image.Size() - *offset, cap, fit);
  if (!available) return std::nullopt;
  return Text{*offset, View(image.Bytes(*offset, *available))};
}

// The optional header's ImageBase, read from the bytes (the FileImage's own
// fact is set only by the tree builder).
uint64_t ImageBase(const FileImage& image) {
  const auto layout = LocateHeaders(image);
  if (!layout) return 0;
  const auto optional = static_cast<uint64_t>(layout->ntHeaders) + 0x18;
  return image.U16(optional) == 0x20B ? image.U64(optional + 0x18) : image.U32(optional + 0x1C);
}

// The module information without its sentinels, as Go's own reader cuts it.
std::string_view WithoutSentinels(std::string_view info) {
  if (info.size() >= 2 * kSentinel + 1 && info[info.size() - kSentinel - 1] == '\n')
    return info.substr(kSentinel, info.size() - 2 * kSentinel);
  return info;
}

// The main module: the "mod" line's path and version, else the "path"
// line's package path.
struct MainModule {
  std::string_view path;
  std::string_view version;
};

MainModule ReadMainModule(std::string_view info) {
  MainModule module;
  while (!info.empty()) {
    const size_t newline = info.find('\n');
    const std::string_view line = info.substr(0, newline);
    info = newline == std::string_view::npos ? std::string_view() : info.substr(newline + 1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, tab);
    std::string_view rest = line.substr(tab + 1);
    const std::string_view value = rest.substr(0, rest.find('\t'));
    if (key == "mod") {
      rest = rest.size() > value.size() ? rest.substr(value.size() + 1) : std::string_view();
      return {value, rest.substr(0, rest.find('\t'))};
    }
    if (key == "path" && module.path.empty()) module.path = value;
  }
  return module;
}

void SetModule(GoBuildInfo& result, std::string_view info) {
  const MainModule module = ReadMainModule(info);
  result.modulePath = Utf8ToUtf16(module.path);
  result.moduleVersion = Utf8ToUtf16(module.version);
}

std::optional<GoBuildInfo> DecodeHeader(const FileImage& image, uint64_t at) {
  if (!image.InFile(at, kHeaderSize)) return std::nullopt;
  const uint8_t pointerSize = image.U8(at + 14);
  const uint8_t flags = image.U8(at + 15);
  std::optional<Text> version, info;
  if (flags & kInline) {
    uint64_t cursor = at + kHeaderSize;
    version = InlineString(image, cursor, kMaxVersion, Fit::Whole);
    if (version) info = InlineString(image, cursor, kMaxModuleInfo, Fit::Clamp);
  } else {
    if (pointerSize != 4 && pointerSize != 8) return std::nullopt;
    const Pointers p{pointerSize, (flags & kBigEndian) != 0, ImageBase(image)};
    const auto versionVa = ReadPointer(image, at + 16, p);
    const auto infoVa = ReadPointer(image, at + 16 + pointerSize, p);
    if (versionVa) version = GoString(image, *versionVa, p, kMaxVersion, Fit::Whole);
    if (infoVa) info = GoString(image, *infoVa, p, kMaxModuleInfo, Fit::Clamp);
  }
  if (!version || version->bytes.empty()) return std::nullopt;
  GoBuildInfo result;
  result.offset = at;
  result.goVersion = Widen(version->bytes);
  if (info) SetModule(result, WithoutSentinels(info->bytes));
  return result;
}

// The module information between the start sentinel at `at` and the first
// end sentinel after it (`end`): within the cap, after a line's end, and
// naming a main module.
std::optional<GoBuildInfo> DecodeSentinels(std::string_view file, uint64_t at, uint64_t end) {
  const uint64_t first = at + kSentinel;
  if (end == file.size() || end <= first || end - first > kMaxModuleInfo || file[end - 1] != '\n') return std::nullopt;
  GoBuildInfo result;
  result.offset = at;
  result.fromHeader = false;
  SetModule(result, file.substr(first, end - first));
  if (result.modulePath.empty()) return std::nullopt;
  return result;
}

// The first module information that decodes: a start sentinel, the first
// end sentinel after it and no other start between them. The file is
// searched once for each kind of sentinel, however many there are.
std::optional<GoBuildInfo> FindModuleInfo(std::string_view file) {
  const std::boyer_moore_horspool_searcher starts(kSentinelStart.begin(), kSentinelStart.end());
  const std::boyer_moore_horspool_searcher ends(kSentinelEnd.begin(), kSentinelEnd.end());
  const auto position = [&](std::string_view::const_iterator it) { return static_cast<uint64_t>(it - file.begin()); };
  uint64_t end = 0;
  bool searched = false;
  for (auto hit = std::search(file.begin(), file.end(), starts); hit != file.end();) {
    const uint64_t at = position(hit);
    const auto next = std::search(hit + 1, file.end(), starts);
    if (!searched || end < at + kSentinel) {
      searched = true;
      end = position(std::search(hit + static_cast<std::ptrdiff_t>(std::min<uint64_t>(kSentinel, file.size() - at)),
                                 file.end(), ends));
    }
    if (position(next) >= end) {
      if (auto info = DecodeSentinels(file, at, end)) return info;
    }
    hit = next;
  }
  return std::nullopt;
}

}  // namespace

// One pass over the file with a Boyer-Moore-Horspool search for the whole
// magic; only 16-byte aligned hits are decoded, the first that decodes wins.
// Without a header, the first module information framed by the sentinels.
std::optional<GoBuildInfo> ReadGoBuildInfo(const FileImage& image) {
  const std::span<const uint8_t> bytes = image.FileBytes();
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::boyer_moore_horspool_searcher searcher(kMagic.begin(), kMagic.end());
  for (auto from = file.begin();;) {
    const auto hit = std::search(from, file.end(), searcher);
    if (hit == file.end()) return FindModuleInfo(file);
    const auto at = static_cast<uint64_t>(hit - file.begin());
    if (at % kAlignment == 0) {
      if (auto info = DecodeHeader(image, at)) return info;
    }
    from = hit + 1;
  }
}

namespace facts {

void AddGoFact(const FileImage& image, std::vector<Finding>& out) {
  const auto info = ReadGoBuildInfo(image);
  if (!info) return;
  Finding finding{FindingKind::LanguageRuntime, u"Go", info->goVersion};
  AppendParts(finding.evidence, {info->fromHeader ? u"Go build information at " : u"Go module information at ",
                                  OffsetText(info->offset)});
  if (!info->modulePath.empty()) AppendParts(finding.evidence, {u", module ", info->modulePath});
  out.push_back(std::move(finding));
}

}  // namespace facts

}  // namespace torv
