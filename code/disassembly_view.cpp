// The "Disassembly" node: the upper list has one row per code address the
// file names; a row's lower list has that function's instructions, each
// target named.
#include <algorithm>

#include "code/code_cache.h"
#include "code/code_views.h"
#include "code/target_names.h"
#include "document/text.h"

namespace torv {

namespace {

// A column's title and width. ColumnsOf turns a table of these into the list's columns, and the
// width 0 given to "Indx" leaves that column at width 0.
struct ColumnSpec {
  const char16_t* title;
  int width;
};

// Values start at 1 because column 0 is "Indx". They index cells for MarkCell, so they must keep
// the order of kUpperColumns. AddRow's cells start at the RVA column, which is why each row passes
// one cell fewer than the column count.
enum UpperColumn : int32_t { kRva = 1, kSection, kNamedBy, kName, kSize, kCallsOut, kCalled };
constexpr ColumnSpec kUpperColumns[] = {{u"Indx", 0},     {u"RVA", 80},       {u"Section", 110},
                                        {u"Named by", 260}, {u"Name", 220},   {u"Size", 60},
                                        {u"Calls out", 70}, {u"Called", 60}};
// Kept in the order of kLowerColumns. InstructionFileOffset reads kVa and kBytes back from the
// cells, so those two must stay where they are.
enum LowerColumn : int32_t { kVa = 1, kBytes, kInstruction, kComment };
constexpr ColumnSpec kLowerColumns[] = {
    {u"Indx", 0}, {u"VA", 130}, {u"Bytes", 190}, {u"Instruction", 330}, {u"Comment", 330}};

// Goes in the Name column of the row added after the list. That row puts the limit marker under
// RVA and the cut address under Section.
constexpr char16_t kCutComment[] =
    u"the code analysis stopped here: calls and call sites after this address are not counted";

// N is deduced from the array, so the upper and lower tables share this one helper.
template <size_t N>
std::vector<Column> ColumnsOf(const ColumnSpec (&specs)[N]) {
  std::vector<Column> columns;
  for (const ColumnSpec& spec : specs) columns.push_back({spec.title, spec.width});
  return columns;
}

// The section cell of an address, and whether it lies outside every section.
std::u16string SectionText(const CodeFacts& facts, uint32_t rva, bool& outside, bool& executable) {
  // Both outputs are reset first. Executable is set only when a section is found, so "headers" and
  // "outside" always report false.
  outside = false;
  executable = false;
  if (const CodeSection* s = facts.SectionOf(rva)) {
    executable = s->Executable();
    return s->name;
  }
  // An address below sizeOfHeaders that lies in no section is named "headers" and is not marked
  // outside. For example, RVA 0x200 with sizeOfHeaders 0x400.
  if (rva < facts.sizeOfHeaders) return u"headers";
  outside = true;
  return u"outside every section";
}

std::u16string VaText(const CodeFacts& facts, uint64_t va) {
  // 64-bit machines show 16 hex digits and the others 8.
  return facts.arch == CodeArch::X64 || facts.arch == CodeArch::Arm64 ? Hex16(va) : Hex8(va);
}

// Bytes are written as hex of width 2, separated by single spaces with none leading or trailing:
// {0x48, 0x89} gives "48 89". The reserve of 3 per byte covers the digits and the separators.
std::u16string BytesText(std::span<const uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!text.empty()) text += u' ';
    AppendHex(text, b, 2);
  }
  return text;
}

void MarkLower(Document& doc, int32_t row, int32_t column) {
  // Marks go on the lower chain of the current node, which ShowFunctionInstructions clears before
  // it fills the list.
  doc.marks.Mark(LowerChain(doc.nodeId), row, column, kRedMark);
}

// The instruction rows of one listing, numbered from 0.
void AddInstructionRows(Document& doc, CodeViewCache& cache, const FunctionListing& listing) {
  // This namer lives only for this listing, so its thunk cache starts empty each time.
  TargetNamer namer(doc.image, cache.facts);
  // end is the furthest byte covered so far. For example, after an instruction at 0x1000 of length
  // 5, end is 0x1005, and one starting at 0x1003 is marked as lying inside it.
  uint64_t end = 0;
  int32_t row = 0;
  for (size_t i = 0; i < listing.instructions.size(); ++i) {
    const Instruction& in = listing.instructions[i];
    const auto rva = cache.facts.RvaOf(in.va).value_or(0);
    TargetNote note = namer.Describe(in);
    const bool overlaps = in.va < end;
    if (overlaps) note.text = note.text.empty() ? u"inside the instruction before"
                                                : Concat({u"inside the instruction before; ", note.text});
    // listing.texts may be shorter than the instruction list; a missing text shows as "(bad)".
    const std::u16string text = Utf8ToUtf16(i < listing.texts.size() ? listing.texts[i] : std::string("(bad)"));
    // When the list refuses a row, the listing stops there and no cut row is added.
    if (doc.lower.AddRow(row, {VaText(cache.facts, in.va), BytesText(cache.facts.BytesAt(doc.image, rva, in.length)),
                               text, note.text}) == ResultList::kNotStored)
      return;
    if (in.flow == Flow::Bad) MarkLower(doc, row, kInstruction);
    if (note.outside) MarkLower(doc, row, kComment);
    if (overlaps) MarkLower(doc, row, kVa);
    // max keeps end from moving back when an overlapping instruction ends earlier than the one
    // before it.
    end = std::max(end, in.va + in.length);
    ++row;
  }
  if (listing.cut)
    doc.lower.AddRow(-1, {kRowLimitMember, DecU(listing.instructions.size()), u"",
                          u"the function goes on: at most 16,384 instructions are listed"});
}

}  // namespace

bool HasCode(const Document& doc) {
  // Only section-level facts are read here. A nonzero entry point is enough even when no section
  // is executable.
  const CodeFacts facts = ReadCodeFacts(doc.image, {}, CodeFactsDepth::Sections);
  if (facts.entryPoint != 0) return true;
  return std::any_of(facts.sections.begin(), facts.sections.end(), [](const CodeSection& s) { return s.Executable(); });
}

void ShowDisassembly(Document& doc) {
  doc.upper.SetColumns(ColumnsOf(kUpperColumns));
  CodeViewCache& cache = CodeCache(doc);
  const CodeFacts& facts = cache.facts;
  TargetNamer namer(doc.image, facts);
  const bool cut = cache.analysis.cut;
  // Row i is addresses[i]; analysis.callsOut and analysis.called are indexed the same way.
  for (size_t i = 0; i < facts.addresses.size(); ++i) {
    const CodeAddress& a = facts.addresses[i];
    bool outside = false, executable = false;
    const std::u16string section = SectionText(facts, a.rva, outside, executable);
    const int32_t index = static_cast<int32_t>(i);
    if (doc.upper.AddRow(index, {Hex8(a.rva), section, NamedByText(facts, a), namer.NameOf(a),
                                 a.size ? HexMin(a.size) : u"", DecU(cache.analysis.callsOut[i]),
                                 DecU(cache.analysis.called[i])}) == ResultList::kNotStored)
      return;
    // An entry point in the headers or in a section that is not executable,
    // and any address outside every section, is wrong for the loader.
    if (outside || (a.Has(CodeSource::EntryPoint) && !executable)) MarkCell(doc, index, kSection, kRedMark);
  }
  if (cut)
    doc.upper.AddRow(-1, {kRowLimitMember, Hex8(cache.analysis.cutAt), u"", kCutComment, u"", u"", u""});
  // The upper list still shows its address rows; this row tells why no instructions can be listed.
  if (facts.arch == CodeArch::None)
    doc.upper.AddRow(-1, {u"", u"", u"no decoder for this file's machine", u"", u"", u"", u""});
}

void ShowFunctionInstructions(Document& doc, int32_t upperIndex) {
  // The lower list is prepared and its marks cleared before any early return. An index out of
  // range therefore leaves an empty list with no stale red marks.
  PrepareLowerList(doc, ColumnsOf(kLowerColumns));
  doc.marks.ClearChain(LowerChain(doc.nodeId));
  CodeViewCache& cache = CodeCache(doc);
  if (upperIndex < 0 || static_cast<size_t>(upperIndex) >= cache.facts.addresses.size()) return;
  const CodeAddress& a = cache.facts.addresses[static_cast<size_t>(upperIndex)];
  // A one-byte probe: an address with no bytes in the file gets a single red message row instead
  // of a listing.
  if (cache.facts.BytesAt(doc.image, a.rva, 1).empty()) {
    doc.lower.AddRow(0, {Hex8(a.rva), u"", u"", u"no code in the file at this address"});
    MarkLower(doc, 0, kComment);
    return;
  }
  // The linear listing is used only when a count is set and it was set for this very RVA.
  // Otherwise the function is walked from its RVA using its known size.
  const FunctionListing listing =
      doc.codeListingCount > 0 && doc.codeListingAt == a.rva
          ? LinearListing(doc.image, cache.facts, *cache.decoder, a.rva, doc.codeListingCount)
          : WalkFunction(doc.image, cache.facts, *cache.decoder, a.rva, a.size, true);
  AddInstructionRows(doc, cache, listing);
}

std::optional<uint64_t> InstructionFileOffset(const Document& doc, ListId list, int64_t position) {
  // Accepts only a visible row of the disassembly's lower list while code facts exist. The cut row
  // (marker in VA) and the message row (empty Bytes) are rejected below.
  if (doc.nodeId != kDisassemblyNode || list != ListId::Lower || !doc.lowerExists || position < 0 ||
      static_cast<size_t>(position) >= doc.lower.VisibleCount() || !doc.code)
    return std::nullopt;
  const std::u16string va = doc.lower.CellText(static_cast<size_t>(position), kVa);
  const std::u16string bytes = doc.lower.CellText(static_cast<size_t>(position), kBytes);
  if (va.empty() || bytes.empty() || va == kRowLimitMember) return std::nullopt;
  const auto rva = doc.code->facts.RvaOf(ParseHex(va));
  if (!rva) return std::nullopt;
  const auto data = doc.code->facts.BytesAt(doc.image, *rva, 1);
  if (data.empty()) return std::nullopt;
  // The file offset is the distance from the start of the file's bytes to the span that BytesAt
  // returns.
  return static_cast<uint64_t>(data.data() - doc.image.FileBytes().data());
}

std::optional<int32_t> DisassemblyRowOf(const Document& doc, uint32_t rva) {
  // Cached facts from an older image generation give no row.
  if (!doc.code || doc.code->image != doc.imageGeneration) return std::nullopt;
  const CodeFacts& facts = doc.code->facts;
  const CodeAddress* a = facts.AddressAt(rva);
  if (!a) return std::nullopt;
  // The row index is the position in addresses, the same index ShowDisassembly gives each row.
  return static_cast<int32_t>(a - facts.addresses.data());
}

std::optional<uint32_t> ParseCodeAddress(const Document& doc, std::u16string_view text) {
  // Text is read as hex with an optional 0x. "0x" alone is too short to count as prefixed, so its
  // "x" then fails the digit check.
  const bool prefixed = text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
  const std::u16string_view digits = prefixed ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  for (char16_t c : digits)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return std::nullopt;
  const uint64_t value = ParseHex(digits);
  const uint64_t base = doc.image.imageBase;
  // Only prefixed text at or above imageBase is taken as a VA: with base 0x400000, "0x401000"
  // gives RVA 0x1000. Unprefixed "401000" is kept as RVA 0x401000.
  if (prefixed && value >= base && base != 0) {
    if (value - base > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value - base);
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace torv
