// A metadata table node: one upper row per table row (named from #Strings
// where the table has a name), and the columns of a selected row in the
// lower list. Only the shown table's rows are decoded; the others are
// stepped over by their widths, which the layout worked out once.
#include "document/document.h"
#include "document/text.h"
#include "views/directories/dotnet.h"

namespace torv::dotnet {

namespace {

struct TableAccess {
  MetadataRoot root;
  TableLayout layout;
};

std::optional<TableAccess> OpenTables(const FileImage& image) {
  auto root = ReadMetadataRoot(image);
  if (!root) return std::nullopt;
  auto layout = ReadTableLayout(image, *root);
  if (!layout || !layout->countsRead) return std::nullopt;
  return TableAccess{std::move(*root), *layout};
}

bool NamesRow(std::u16string_view column) {
  return column == u"Name" || column == u"Namespace" || column == u"TypeName" || column == u"TypeNamespace";
}

}  // namespace

// The columns are set before any check, so a missing or absent table still shows an empty upper
// list with its headers.
void ShowMetadataTable(Document& doc, int table) {
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 170}, {u"Comment", 300}});
  const auto tables = OpenTables(doc.image);
  if (!tables || !tables->layout.Present(table)) return;
  const TableLayout& layout = tables->layout;
  const TableSpec& spec = TableSchema(table);
  const auto t = static_cast<size_t>(table);
  const uint32_t rows = layout.available[t];
  const uint64_t width = layout.width[t];
  const bool named = spec.nameColumn >= 0;
  // The name column's offset and width are worked out once, outside the row loop; both stay 0 for
  // a table without a name column, and the loop then reads nothing.
  const uint64_t nameOffset = named ? ColumnOffset(layout, spec, static_cast<size_t>(spec.nameColumn)) : 0;
  const uint8_t nameWidth = named ? layout.ColumnWidth(spec.columns[static_cast<size_t>(spec.nameColumn)]) : 0;
  // The member text is the table's name, a space, then the row number. `prefix` remembers where
  // the number starts, so each row cuts back to it and appends its own number into the same
  // buffer.
  std::u16string member(spec.name);
  member += u' ';
  const size_t prefix = member.size();
  for (uint32_t r = 0; r < rows; ++r) {
    member.resize(prefix);
    member += DecU(r);
    std::u16string name;
    if (named) {
      // The widening to 64 bits keeps `r * width` from wrapping. For example, row 3 of a 14-byte
      // row with the name at offset 4 reads at start + 46.
      const uint64_t at = layout.start[t] + uint64_t{r} * width + nameOffset;
      name = HeapString(doc.image, layout.strings, ReadTableField(doc.image, at, nameWidth));
    }
    doc.upper.AddRow(static_cast<int32_t>(r), {member, name});
  }
}

// Fills the lower list with one row per column of row `row`. A negative row, a row past the
// table's available count, or a table whose spec has `showsMembers` false leaves only the headers.
void ShowMetadataTableRow(Document& doc, int table, int32_t row) {
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 130}, {u"VA", 0}, {u"Value", 113}, {u"Comment", 280}});
  const auto tables = OpenTables(doc.image);
  if (!tables || row < 0 || !tables->layout.Present(table)) return;
  const TableLayout& layout = tables->layout;
  const TableSpec& spec = TableSchema(table);
  const auto t = static_cast<size_t>(table);
  if (static_cast<uint32_t>(row) >= layout.available[t] || !spec.showsMembers) return;
  // `at` walks through the row: each column starts where the previous one ended, so the columns
  // must be visited in schema order.
  uint64_t at = layout.start[t] + uint64_t(row) * layout.width[t];
  for (size_t c = 0; c < spec.columns.size(); ++c) {
    const ColumnSpec& column = spec.columns[c];
    const uint8_t width = layout.ColumnWidth(column);
    const uint32_t value = ReadTableField(doc.image, at, width);
    // The location is the field's file offset and its width in bits; a 2-byte column, for example,
    // gives 16.
    const std::u16string location = Hex8(at) + u":" + DecU(width * 8u);
    // A 4-byte field is shown with Hex8, and any other width with Hex4.
    const std::u16string text = width == 4 ? Hex8(value) : Hex4(value);
    std::u16string comment;
    // Only the four columns named by NamesRow resolve their #Strings index into a comment; other
    // string columns show just the index.
    if (column.kind == ColumnKind::String && NamesRow(column.name))
      comment = HeapString(doc.image, layout.strings, value);
    doc.lower.AddRow(static_cast<int32_t>(c), {column.name, location, text, comment});
    at += width;
  }
}

}  // namespace torv::dotnet
