/*
 * Drives a loaded Document as a user would. ExerciseNodes walks the tree while it grows and picks
 * nodes whose label is wanted or whose parent was picked. ExerciseNode selects each picked node,
 * reads its upper cells, and selects the first upper rows to build their details and dump regions.
 * It then optionally filters and sorts, and EditNode tries the edit texts on a copy. Every loop is
 * capped by a WorkBound field.
 */
#include "fuzz/harness/exercise.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dispatch/navigation.h"

namespace torv::fuzz {

namespace {

// A short value, one longer than any field, and a section-name-like text.
constexpr std::array<std::u16string_view, 3> kEditTexts = {u"41", u"FFFFFFFFFFFFFFFF1", u".textbss"};

// Sets the filter, clicks column 1 twice and the last column, reads cells in that state, then
// clears the filter so that later steps see every row.
void FilterAndSort(Document& doc, ListId id, const WorkBound& bound) {
  const size_t columns = doc.List(id).Columns().size();
  ChangeFilter(doc, id, u"0");
  if (columns > 1) {
    ClickColumn(doc, id, 1);
    ClickColumn(doc, id, 1);  // the other direction
  }
  if (columns > 2) ClickColumn(doc, id, columns - 1);
  TouchCells(doc.List(id), bound.maxTouchRows);
  ChangeFilter(doc, id, u"");
}

// Tries the edit texts on every cell of a list's first rows.
void EditCells(Document& doc, ListId id, const WorkBound& bound) {
  // The row indexes are gathered before any write, so that every text goes to the same rows.
  const size_t rows = std::min(doc.List(id).VisibleCount(), bound.maxEditRows);
  std::vector<int32_t> indexes;
  indexes.reserve(rows);
  for (size_t position = 0; position < rows; ++position) indexes.push_back(doc.List(id).IndexAt(position));
  const size_t columns = doc.List(id).Columns().size();
  // Never more than the three texts in kEditTexts.
  const size_t texts = std::min(bound.editTexts, kEditTexts.size());
  for (size_t text = 0; text < texts; ++text)
    for (const int32_t index : indexes)
      for (size_t column = 0; column < columns; ++column) WriteCellValue(doc, id, index, column, kEditTexts[text]);
  TouchCells(doc.List(id), bound.maxTouchRows);
}

// Edits on a copy of the document so that they never change what the next
// node sees; the edited bytes are then shown again through Refresh.
void EditNode(const Document& original, int node, const WorkBound& bound) {
  // With no edit texts, the document is not even copied.
  if (bound.editTexts == 0) return;
  Document doc = original;
  EditCells(doc, ListId::Upper, bound);
  const size_t details = std::min(doc.upper.VisibleCount(), bound.maxLowerEditRows);
  for (size_t position = 0; position < details; ++position) {
    // The count is read again each pass, so the loop stops if a selection leaves fewer visible
    // rows.
    if (position >= doc.upper.VisibleCount()) break;
    SelectUpperRow(doc, static_cast<int64_t>(position));
    if (doc.lowerExists) EditCells(doc, ListId::Lower, bound);
  }
  if (!bound.reshowEdits) return;
  Refresh(doc);
  // After Refresh the tree may hold fewer nodes, so the node is selected again only if it still
  // exists.
  if (static_cast<size_t>(node) < doc.tree.Count()) SelectNode(doc, node);
}

}  // namespace

size_t TouchCells(const ResultList& list, size_t maxRows) {
  size_t total = 0;
  const size_t rows = std::min(list.VisibleCount(), maxRows);
  for (size_t position = 0; position < rows; ++position)
    for (size_t column = 0; column < list.Columns().size(); ++column) total += list.CellText(position, column).size();
  return total;
}

void ExerciseNode(Document& doc, int node, const WorkBound& bound) {
  SelectNode(doc, node);
  TouchCells(doc.upper, bound.maxTouchRows);
  const size_t rows = std::min(doc.upper.VisibleCount(), bound.maxDetailRows);
  for (size_t position = 0; position < rows; ++position) {
    // Re-checked because selecting a row may shrink the upper list.
    if (position >= doc.upper.VisibleCount()) break;
    SelectUpperRow(doc, static_cast<int64_t>(position));
    (void)DumpRegionFor(doc, doc.upper.IndexAt(position));
    if (doc.lowerExists) {
      TouchCells(doc.lower, bound.maxTouchRows);
      // Only the first lower row is selected, and only when one exists.
      if (doc.lower.VisibleCount() > 0) SelectLowerRow(doc, 0);
    }
  }
  (void)DumpRegionFor(doc, -1);
  if (bound.filterAndSort) {
    if (doc.lowerExists) FilterAndSort(doc, ListId::Lower, bound);
    FilterAndSort(doc, ListId::Upper, bound);
  }
  // EditNode copies the document, so the walk that follows sees the unedited bytes.
  EditNode(doc, node, bound);
}

void ExerciseNodes(Document& doc, const std::function<bool(std::u16string_view)>& wanted, const WorkBound& bound) {
  std::vector<bool> chosen;
  size_t visited = 0;
  // The tree count is read on every pass because views add nodes while the tree is walked; only
  // exercised nodes count towards maxNodes.
  for (size_t node = 0; node < doc.tree.Count() && visited < bound.maxNodes; ++node) {
    const TreeNode& entry = doc.tree.Node(static_cast<int>(node));
    // chosen is indexed by node, so a child is picked when its parent was picked, whatever its
    // label; a parent index not yet seen counts as not picked.
    const bool underChosen = entry.parent >= 0 && static_cast<size_t>(entry.parent) < chosen.size() &&
                             chosen[static_cast<size_t>(entry.parent)];
    chosen.push_back(underChosen || wanted(entry.label));
    if (!chosen.back()) continue;
    ExerciseNode(doc, static_cast<int>(node), bound);
    ++visited;
  }
}

}  // namespace torv::fuzz
