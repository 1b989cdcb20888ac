// Naming the targets of instructions: imports through their slots and
// thunks, exports, listed functions, strings, and sections.
#include "code/target_names.h"

#include "document/file_image.h"
#include "document/text.h"

namespace torv {

namespace {

// Characters of a string shown in a comment; at least this many make a string.
constexpr size_t kStringShown = 40;
// A string must have at least 4 characters before it is shown.
constexpr size_t kStringLeast = 4;

// Printable ASCII plus tab, CR and LF; any other byte ends a string.
bool Printable(uint32_t c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'; }

// Only \n, \r and \t become two-character escapes, which keeps the comment on one line. Quotes and
// backslashes are left as they are.
std::u16string Escaped(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\n') out += u"\\n";
    else if (c == u'\r') out += u"\\r";
    else if (c == u'\t') out += u"\\t";
    else out += c;
  }
  return out;
}

}  // namespace

TargetNamer::TargetNamer(const FileImage& image, const CodeFacts& facts)
    : image_(image), facts_(facts), decoder_(facts.arch, facts.imageBase, facts.sizeOfImage) {}

std::optional<std::u16string> TargetNamer::StringAt(uint32_t rva) const {
  // 82 bytes is enough for 40 UTF-16 characters plus a terminator.
  const auto bytes = facts_.BytesAt(image_, rva, kStringShown * 2 + 2);
  size_t ascii = 0;
  while (ascii < bytes.size() && Printable(bytes[ascii])) ++ascii;
  // ASCII is tried first. It counts when there are 4 or more printable bytes ending at a zero, at
  // the end of the bytes, or after 40 characters. "Hello\0" gives "\"Hello\"". Only more than 40
  // characters adds "...", so exactly 40 characters with no terminator shows none.
  if (ascii >= kStringLeast && (ascii == bytes.size() || bytes[ascii] == 0 || ascii >= kStringShown)) {
    std::u16string text = Widen(bytes.subspan(0, std::min(ascii, kStringShown)));
    return Concat({u"\"", Escaped(text), ascii > kStringShown ? u"...\"" : u"\""});
  }
  size_t wide = 0;
  std::u16string text;
  // UTF-16LE: each printable low byte must have a zero high byte. No terminator is required, and
  // only the first 40 characters are kept.
  while (wide * 2 + 1 < bytes.size() && bytes[wide * 2 + 1] == 0 && Printable(bytes[wide * 2])) {
    if (text.size() < kStringShown) text += static_cast<char16_t>(bytes[wide * 2]);
    ++wide;
  }
  if (wide >= kStringLeast) return Concat({u"L\"", Escaped(text), wide > kStringShown ? u"...\"" : u"\""});
  return std::nullopt;
}

const ImportSlot* TargetNamer::ThunkImport(uint32_t rva) {
  const auto known = thunks_.find(rva);
  // Failures are cached as −1, so a rva that is no thunk is not decoded again.
  if (known != thunks_.end()) return known->second < 0 ? nullptr : &facts_.imports[known->second];
  int64_t found = -1;
  decoder_.ResetState();
  // x86: jmp [slot]; ARM64: adrp x16, page / ldr x16, [x16, #off] / br x16.
  uint32_t at = rva;
  // Up to three instructions are decoded. On x86 only the first counts. On ARM64 instructions
  // whose flow is Next (adrp, ldr) are stepped over until one goes through memory.
  for (int step = 0; step < 3; ++step) {
    const auto bytes = facts_.BytesAt(image_, at, 16);
    if (bytes.empty()) break;
    const Instruction in = decoder_.Decode(bytes, facts_.imageBase + at, nullptr);
    if (in.throughMemory && in.reference) {
      const auto slot = facts_.RvaOf(*in.reference);
      const ImportSlot* import = slot ? facts_.ImportAt(*slot) : nullptr;
      // On ARM64 it is the ldr of the slot that carries throughMemory, and its flow is Next, so
      // only x86 requires a Jump.
      if (import && (in.flow == Flow::Jump || facts_.arch == CodeArch::Arm64))
        found = import - facts_.imports.data();
      break;
    }
    if (facts_.arch != CodeArch::Arm64 || in.flow != Flow::Next) break;
    at += in.length;
  }
  thunks_.emplace(rva, found);
  return found < 0 ? nullptr : &facts_.imports[found];
}

std::u16string TargetNamer::NameOf(const CodeAddress& address) {
  std::u16string name = ExportNameOf(facts_, address);
  if (!name.empty()) return name;
  if (const ImportSlot* import = ThunkImport(address.rva)) return Concat({import->Text(), u" (thunk)"});
  return {};
}

// Naming goes in order: import slot, listed address, thunk (only for a branch into an executable
// section), then string (only for a non-branch). Failing all of those, the section, "headers" or
// "outside" is used. Each part is joined to the note with "; ".
void TargetNamer::Name(uint64_t va, bool branch, bool throughMemory, TargetNote& note) {
  std::u16string part;
  const auto rva = facts_.RvaOf(va);
  const CodeSection* section = rva ? facts_.SectionOf(*rva) : nullptr;
  if (rva) {
    if (const ImportSlot* import = facts_.ImportAt(*rva)) {
      // Through memory, the call or jump goes to the import itself; otherwise the instruction only
      // forms or reads the slot's address.
      part = throughMemory ? import->Text() : Concat({u"slot of ", import->Text()});
    } else if (const CodeAddress* listed = facts_.AddressAt(*rva)) {
      part = NameOf(*listed);
      if (part.empty()) part = Concat({NamedByText(facts_, *listed), u" ", Hex8(*rva)});
    } else if (branch && section && section->Executable()) {
      if (const ImportSlot* import = ThunkImport(*rva)) part = Concat({import->Text(), u" (thunk)"});
    } else if (!branch) {
      if (auto text = StringAt(*rva)) part = std::move(*text);
    }
  }
  if (part.empty()) {
    if (section) {
      part = section->name;
    } else if (rva && *rva < facts_.sizeOfHeaders) {
      part = u"headers";
    } else {
      part = u"outside every section";
      note.outside = true;
    }
  }
  if (!note.text.empty()) note.text += u"; ";
  note.text += part;
}

TargetNote TargetNamer::Describe(const Instruction& in) {
  TargetNote note;
  if (in.flow == Flow::Bad) return note;
  if (in.target) Name(*in.target, true, false, note);
  // A reference equal to the target is named only once.
  if (in.reference && in.reference != in.target) Name(*in.reference, false, in.throughMemory, note);
  return note;
}

}  // namespace torv
