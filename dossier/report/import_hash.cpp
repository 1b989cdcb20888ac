// The import hash: MD5 of the comma-separated "library.function" pairs of the
// import table, read from the file's own bytes with the checked reader.
#include <string>

#include "document/file_image.h"
#include "dossier/report/measures.h"
#include "dossier/report/ordinal_names.h"
#include "platform/platform.h"

namespace torv::dossier {

namespace {

// One import descriptor holds five 32-bit fields; those read are at 0 (lookup table), 4 (time
// stamp), 12 (name) and 16 (address table).
constexpr uint32_t kDescriptorSize = 20;
// Bounds for hostile files, far above what real programs hold: descriptors
// walked, bytes of one name, bytes of the whole list.
constexpr uint32_t kMaxDescriptors = 1u << 16;
constexpr uint64_t kMaxLibraryNameBytes = 1024;
constexpr uint64_t kMaxFunctionNameBytes = 4096;
constexpr size_t kMaxListBytes = size_t{32} << 20;

// Bytes from `offset` up to the first one that `stops`, the file's end or
// `limit` bytes; nothing when `offset` itself is outside the file.
template <typename Stop>
std::optional<std::string> ReadName(const FileImage& image, uint64_t offset, uint64_t limit, Stop stops) {
  // An unreadable start gives nullopt, which is distinct from a readable but empty name.
  if (!image.InFile(offset, 1)) return std::nullopt;
  std::string name;
  // A name with no stop byte is cut after `limit` bytes, or at the file's end, without an error.
  for (uint64_t at = offset; at < image.Size() && at - offset < limit; ++at) {
    const uint8_t b = image.U8(at);
    if (stops(b)) break;
    name += static_cast<char>(b);
  }
  return name;
}

// Case-insensitive, last three characters only; for example "KERNEL32.DLL" matches and "foo.exe"
// does not.
bool EndsWithExtension(const std::string& name) {
  if (name.size() < 3) return false;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == "dll" || tail == "ocx" || tail == "sys";
}

// Only a dll, ocx or sys library loses the part from its last dot onwards, so "KERNEL32.DLL"
// becomes "KERNEL32" while "foo.exe" is kept whole.
std::string LibraryName(std::string name) {
  if (EndsWithExtension(name)) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

// Only A to Z change; bytes above 0x7F are left as they are.
std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

// State shared by every descriptor: the growing list and an entry count, so both caps apply across
// all libraries together.
struct Walk {
  const FileImage& image;
  // 8 for a PE32+ image (magic 0x20B), otherwise 4.
  unsigned entrySize;  // 4 or 8
  std::string list;
  uint32_t entries = 0;

  // An entry that would run past the file's end reads as nullopt, which ends the table it belongs
  // to.
  std::optional<uint64_t> Entry(uint64_t offset) const {
    if (!image.InFile(offset, entrySize)) return std::nullopt;
    return entrySize == 8 ? image.U64(offset) : image.U32(offset);
  }
  bool Readable(uint32_t rva) const { return image.InFile(RvaToOffset(image, rva), entrySize); }
};

// Next continues with the following descriptor; StopWalk keeps the list built so far; EmptyHash
// drops the whole list, so no hash is shown.
enum class DescriptorEnd { Next, StopWalk, EmptyHash };

DescriptorEnd AddDescriptor(Walk& walk, uint64_t descriptor) {
  const FileImage& image = walk.image;
  const uint32_t lookupRva = image.U32(descriptor);
  const uint32_t timeStamp = image.U32(descriptor + 4);
  const uint32_t nameRva = image.U32(descriptor + 12);
  const uint32_t addressRva = image.U32(descriptor + 16);

  // A library name ends at any control byte, the terminating zero included.
  const auto rawName =
      ReadName(image, RvaToOffset(image, nameRva), kMaxLibraryNameBytes, [](uint8_t b) { return b <= 0x1F; });
  if (!rawName) return DescriptorEnd::StopWalk;
  const std::string library = LibraryName(*rawName);
  const std::string libraryKey = LowerAscii(library);

  if (!walk.Readable(addressRva)) return DescriptorEnd::EmptyHash;
  const bool addressFirstZero = walk.Entry(RvaToOffset(image, addressRva)).value_or(0) == 0;
  // The lookup table is the one tested when the time stamp is 0xFFFFFFFF or the first address
  // entry is zero; otherwise the address table is tested.
  const uint32_t testedRva = (timeStamp == 0xFFFFFFFF || addressFirstZero) ? lookupRva : addressRva;
  if (!walk.Readable(testedRva)) return DescriptorEnd::EmptyHash;

  // Names come from the lookup table when it exists, and otherwise from the address table.
  const uint32_t tableRva = lookupRva != 0 ? lookupRva : addressRva;
  // The ordinal flag is bit 31 or bit 63; for example, a 4-byte entry 0x80000010 is ordinal 16.
  const uint64_t topBit = uint64_t{1} << (walk.entrySize * 8 - 1);
  for (uint64_t at = RvaToOffset(image, tableRva);; at += walk.entrySize) {
    const std::optional<uint64_t> entry = walk.Entry(at);
    if (!entry || *entry == 0) break;
    // The entry that goes over the cap is not added.
    if (++walk.entries > kImportHashEntryCap) return DescriptorEnd::StopWalk;
    std::string function;
    if (*entry & topBit) {
      const auto ordinal = static_cast<uint16_t>(*entry & 0xFFFF);
      const char* known = OrdinalFunctionName(libraryKey, ordinal);
      // An ordinal with no known name becomes, for example, "ord16".
      function = known ? known : "ord" + std::to_string(ordinal);
    } else {
      // The hint/name RVA sits in the entry's low bits; its name starts after the 2-byte hint.
      const uint32_t hintRva = static_cast<uint32_t>(walk.entrySize == 8 ? *entry : *entry & 0x7FFFFFFF);
      const uint64_t hint = RvaToOffset(image, hintRva);
      // An unreadable hint ends this library's functions but not the walk.
      if (!image.InFile(hint, 2)) break;
      // Function names also stop at bytes of 0x80 and above; an unreadable name still adds a
      // "library." pair with an empty function name.
      function = ReadName(image, hint + 2, kMaxFunctionNameBytes, [](uint8_t b) { return b <= 0x1F || b >= 0x80; })
                     .value_or("");
    }
    walk.list += library + "." + function + ",";
    // The size is checked only after the append, so the list can exceed the cap by one pair.
    if (walk.list.size() > kMaxListBytes) return DescriptorEnd::StopWalk;
  }
  return DescriptorEnd::Next;
}

}  // namespace

std::optional<std::string> ImportHashList(const FileImage& image) {
  // Anything that is not an MZ file gives nullopt, and so an empty hash.
  if (image.Size() < 2 || image.U8(0) != 'M' || image.U8(1) != 'Z') return std::nullopt;
  const uint32_t nt = image.U32(0x3C);
  if (!image.InFile(0x3C, 4) || !image.InFile(nt, kNtHeaders32Size)) return std::nullopt;
  // The optional header's magic sits at nt+0x18; 0x20B selects 8-byte entries.
  const bool wide = image.U16(uint64_t{nt} + 0x18) == 0x20B;
  Walk walk{image, wide ? 8u : 4u, {}};
  const uint32_t importRva = image.U32(uint64_t{nt} + (wide ? 0x90 : 0x80));
  // A zero import RVA leaves the list empty, which ImportHash shows as 32 zeros.
  if (importRva != 0) {
    uint64_t descriptor = RvaToOffset(image, importRva);
    // The walk ends at the first descriptor whose address-table RVA is zero, at the file's end or
    // after kMaxDescriptors descriptors.
    for (uint32_t n = 0; n < kMaxDescriptors && image.InFile(descriptor, kDescriptorSize) &&
                         image.U32(descriptor + 16) != 0;
         ++n, descriptor += kDescriptorSize) {
      const DescriptorEnd end = AddDescriptor(walk, descriptor);
      if (end == DescriptorEnd::EmptyHash) return std::nullopt;
      if (end == DescriptorEnd::StopWalk) break;
    }
  }
  // Library and function names are both lowercased, e.g. "KERNEL32.CreateFileW," becomes
  // "kernel32.createfilew,", and the final comma is then removed.
  std::string list = LowerAscii(std::move(walk.list));
  if (!list.empty()) list.pop_back();
  return list;
}

// No list gives empty text, an empty list gives 32 '0' digits, and anything else gives the MD5 of
// the list's bytes in hexadecimal.
std::u16string ImportHash(const FileImage& file) {
  const std::optional<std::string> list = ImportHashList(file);
  if (!list) return {};
  if (list->empty()) return std::u16string(32, u'0');
  // A failed digest gives an empty text, never the zeros of "imports nothing".
  return platform::Md5Hex({reinterpret_cast<const uint8_t*>(list->data()), list->size()});
}

}  // namespace torv::dossier
