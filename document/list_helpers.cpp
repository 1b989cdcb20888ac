// The helpers views use to fill the lists: rows, fields, marks, the lower
// list and the standard columns; and the shared column-sort direction.
#include "document/document.h"

namespace torv {

std::vector<Column> StandardColumns() {
  return {{u"Indx", 0}, {u"Member", 178}, {u"Value", 132}, {u"Comment", 350}};
}

// A click on the column already sorted ascending sorts it descending; any other click sorts
// ascending. For example, with column 2 sorted and sortAscending true, clicking 2 gives
// descending, clicking it again gives ascending, and clicking 3 gives ascending. sortAscending is
// one flag on the document, not one per list.
bool ClickColumn(Document& doc, ListId list, size_t column) {
  ResultList& target = doc.List(list);
  const bool ascending = static_cast<int>(column) != target.SortedColumn() || !doc.sortAscending;
  // When Sort refuses, the list's order and the flag stay as they were.
  if (!target.Sort(column, ascending ? SortDirection::Ascending : SortDirection::Descending)) {
    doc.status.message = kTooManyRowsToSort;
    return false;
  }
  doc.sortAscending = ascending;
  return true;
}

size_t AddRow(Document& doc, ListId list, int32_t index, std::u16string_view member, std::u16string_view value,
              std::u16string_view comment) {
  return doc.List(list).AddRow(index, {member, value, comment});
}

size_t AddFieldRow(Document& doc, int32_t index, std::u16string_view member, std::u16string_view value,
                   std::u16string_view comment, const CellField& field) {
  // Column 2 is Value in StandardColumns' order (Indx, Member, Value, Comment).
  constexpr size_t kValueColumn = 2;
  const size_t row = AddRow(doc, ListId::Upper, index, member, value, comment);
  doc.upper.SetField(row, kValueColumn, field);
  return row;
}

void MarkCell(Document& doc, int32_t row, int32_t column, Colour colour) {
  doc.marks.Mark(doc.nodeId, row, column, colour);
}

ResultList& PrepareLowerList(Document& doc, std::vector<Column> columns) {
  doc.lower.Clear();
  // The budget is derived from the file size beside the bytes the upper list already stores.
  doc.lower.MutableStore().SetByteBudget(ListBudgetBeside(doc.image.Size(), doc.upper.Store().StoredBytes()));
  doc.lower.SetColumns(std::move(columns));
  doc.lowerExists = true;
  if (doc.building) doc.lowerOwner = {doc.imageGeneration, doc.nodeId, -1};
  return doc.lower;
}

}  // namespace torv
