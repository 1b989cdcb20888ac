// "Disassemble" from any row that names code, and torv-cli --disasm.
#include <algorithm>
#include <span>

#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/text.h"

namespace torv {

namespace {

// NodeId of the optional header view. In that view only the upper row whose column 1 reads
// "AddressOfEntryPoint" names code, and its address is read from column 2.
constexpr int32_t kOptionalHeaderNode = 0x104;
// Rows of this table never yield an address: CodeAddressOfRow checks for it before looking at any
// column.
constexpr int32_t kGuardedTakenIatNode = 0x114;

// Columns whose cells begin with an RVA, and those that hold a virtual address.
constexpr std::u16string_view kRvaColumns[] = {u"RVA - Section name", u"BeginAddress - Section name"};
// Cells in these columns hold virtual addresses, so CodeAddressOfRow subtracts the image base to
// get an RVA.
constexpr std::u16string_view kVaColumns[] = {u"Callback", u"CFG call targets", u"Table Handler"};

// Column 0 is never searched. The first column, left to right, whose title equals any of `titles`
// wins.
std::optional<size_t> ColumnTitled(const ResultList& list, std::span<const std::u16string_view> titles) {
  const auto& columns = list.Columns();
  for (size_t c = 1; c < columns.size(); ++c)
    for (std::u16string_view title : titles)
      if (columns[c].title == title) return c;
  return std::nullopt;
}

// The hexadecimal number a cell begins with, when it begins with one.
std::optional<uint64_t> LeadingHex(std::u16string_view text) {
  // Only 0-9 and uppercase A-F count as a leading digit. A lowercase digit, a space or an empty
  // cell yields nothing, and ParseHex is not called.
  if (text.empty() || !((text[0] >= u'0' && text[0] <= u'9') || (text[0] >= u'A' && text[0] <= u'F'))) return std::nullopt;
  return ParseHex(text);
}

}  // namespace

// The cases are tried in a fixed order: the optional header's entry point, then any RVA column,
// then any VA column. The first one that applies decides, and the ones after it are not tried.
std::optional<uint32_t> CodeAddressOfRow(const Document& doc, ListId list, int64_t position) {
  const ResultList& rows = doc.List(list);
  if (position < 0 || static_cast<size_t>(position) >= rows.VisibleCount() || doc.nodeId == kGuardedTakenIatNode ||
      (list == ListId::Lower && !doc.lowerExists))
    return std::nullopt;
  const size_t at = static_cast<size_t>(position);
  if (doc.nodeId == kOptionalHeaderNode && list == ListId::Upper) {
    if (rows.CellText(at, 1) != u"AddressOfEntryPoint") return std::nullopt;
    const auto value = LeadingHex(rows.CellText(at, 2));
    return value ? std::optional(static_cast<uint32_t>(*value)) : std::nullopt;
  }
  if (const auto column = ColumnTitled(rows, kRvaColumns)) {
    const auto value = LeadingHex(rows.CellText(at, *column));
    return value ? std::optional(static_cast<uint32_t>(*value)) : std::nullopt;
  }
  if (const auto column = ColumnTitled(rows, kVaColumns)) {
    const auto value = LeadingHex(rows.CellText(at, *column));
    // For example, VA 0x140001000 with image base 0x140000000 gives RVA 0x1000. A zero value, a
    // value below the base, or one more than UINT32_MAX above it gives nothing.
    if (!value || *value == 0 || *value < doc.image.imageBase || *value - doc.image.imageBase > UINT32_MAX)
      return std::nullopt;
    return static_cast<uint32_t>(*value - doc.image.imageBase);
  }
  return std::nullopt;
}

bool DisassembleAt(Document& doc, uint32_t rva, uint32_t count) {
  const int node = doc.tree.Find(kDisassemblyLabel);
  if (node < 0) return false;
  // These are set before the node is selected, so they are already in place when its view is
  // built.
  doc.codeListingAt = rva;
  doc.codeListingCount = count;
  SelectNode(doc, node);
  // When the view has no row for `rva`, the address is queued in codeRequests and the node is
  // built again so that the new build can include it.
  if (!DisassemblyRowOf(doc, rva)) {
    doc.codeRequests.push_back(rva);
    SelectNode(doc, node);
  }
  const auto index = DisassemblyRowOf(doc, rva);
  if (!index) return true;
  // The row's index is mapped to its visible position. A negative result means the row is filtered
  // out: nothing is selected, yet the call still returns true.
  const int64_t position = doc.upper.PositionOfIndex(*index);
  if (position >= 0) SelectUpperRow(doc, position);
  return true;
}

}  // namespace torv
