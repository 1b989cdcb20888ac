// The "Import references" node: one row per imported function with the
// number of its call sites; a row's lower list has the sites, each with the
// function that holds it and its instruction.
#include "code/code_cache.h"
#include "code/code_views.h"
#include "code/target_names.h"
#include "document/text.h"

namespace torv {

namespace {

struct ColumnSpec {
  const char16_t* title;
  int width;
};

// Values start at 1 after "Indx" and follow kUpperColumns. kSites is the cell greyed when an
// import has no call sites.
enum UpperColumn : int32_t { kLibrary = 1, kFunction, kSlot, kSites };
constexpr ColumnSpec kUpperColumns[] = {
    {u"Indx", 0}, {u"Library", 150}, {u"Function", 260}, {u"Slot RVA", 80}, {u"Call sites", 70}};
enum LowerColumn : int32_t { kAddress = 1, kHolder, kInstruction };
constexpr ColumnSpec kLowerColumns[] = {{u"Indx", 0}, {u"VA", 130}, {u"Function", 300}, {u"Instruction", 360}};

template <size_t N>
std::vector<Column> ColumnsOf(const ColumnSpec (&specs)[N]) {
  std::vector<Column> columns;
  for (const ColumnSpec& spec : specs) columns.push_back({spec.title, spec.width});
  return columns;
}

std::u16string VaText(const CodeFacts& facts, uint64_t va) {
  return facts.arch == CodeArch::X64 || facts.arch == CodeArch::Arm64 ? Hex16(va) : Hex8(va);
}

// "RVA  name" of the listed function at or below a site.
std::u16string HolderText(const CodeFacts& facts, TargetNamer& namer, uint32_t site) {
  // Takes the nearest listed address at or below the site. When that address has a size, the site
  // must fall inside it: RVA 0x1000 with size 0x40 rejects site 0x1050, since 0x50 ≥ 0x40. A size
  // of 0 accepts any site above the address.
  const int64_t at = facts.AddressAtOrBelow(site);
  if (at < 0) return {};
  const CodeAddress& a = facts.addresses[static_cast<size_t>(at)];
  if (a.size != 0 && site - a.rva >= a.size) return {};
  std::u16string name = namer.NameOf(a);
  if (name.empty()) name = NamedByText(facts, a);
  return Concat({Hex8(a.rva), u"  ", name});
}

}  // namespace

void ShowImportReferences(Document& doc) {
  doc.upper.SetColumns(ColumnsOf(kUpperColumns));
  CodeViewCache& cache = CodeCache(doc);
  const CodeFacts& facts = cache.facts;
  for (size_t i = 0; i < facts.imports.size(); ++i) {
    const ImportSlot& import = facts.imports[i];
    // SitesOf gives the half-open range [first, last) into analysis.sites, so last − first is the
    // count. A count of 0 greys the cell.
    const auto [first, last] = cache.analysis.SitesOf(static_cast<uint32_t>(i));
    const int32_t index = static_cast<int32_t>(i);
    if (doc.upper.AddRow(index, {import.library, import.function, Hex8(import.slot), DecU(last - first)}) ==
        ResultList::kNotStored)
      return;
    if (last == first) MarkCell(doc, index, kSites, kGreyMark);
  }
  if (cache.analysis.cut)
    doc.upper.AddRow(-1, {kRowLimitMember, u"", Hex8(cache.analysis.cutAt),
                          u"the code analysis stopped there: later call sites are not counted"});
}

void ShowImportCallSites(Document& doc, int32_t upperIndex) {
  PrepareLowerList(doc, ColumnsOf(kLowerColumns));
  doc.marks.ClearChain(LowerChain(doc.nodeId));
  CodeViewCache& cache = CodeCache(doc);
  const CodeFacts& facts = cache.facts;
  if (upperIndex < 0 || static_cast<size_t>(upperIndex) >= facts.imports.size()) return;
  const auto [first, last] = cache.analysis.SitesOf(static_cast<uint32_t>(upperIndex));
  TargetNamer namer(doc.image, facts);
  std::string text;
  for (size_t i = first; i < last; ++i) {
    const uint32_t site = cache.analysis.sites[i].rva;
    const auto bytes = facts.BytesAt(doc.image, site, 16);
    // Each site is decoded on its own. Resetting first keeps adrp pages remembered from the
    // previous site out of this one. 16 bytes is more than the longest x86 instruction, which is
    // 15 bytes.
    cache.decoder->ResetState();
    cache.decoder->Decode(bytes, facts.imageBase + site, &text);
    if (doc.lower.AddRow(static_cast<int32_t>(i - first),
                         {VaText(facts, facts.imageBase + site), HolderText(facts, namer, site), Utf8ToUtf16(text)}) ==
        ResultList::kNotStored)
      return;
  }
}

}  // namespace torv
