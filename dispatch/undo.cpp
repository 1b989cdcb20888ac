// Undo and redo over the document: the history writes the bytes back, then
// the views are built again from the bytes as they now are.
#include "dispatch/navigation.h"

namespace torv {

namespace {

// The selected node again (the whole tree first when a header it is built from
// changed), and the upper row that was selected with it.
void ShowBytesAsTheyAre(Document& doc, bool rebuildTree) {
  const int selected = doc.tree.Selected();
  const std::u16string label = selected >= 0 ? doc.tree.Node(selected).label : std::u16string();
  const int32_t upperIndex = doc.selection.upperIndex;
  int node = selected;
  if (rebuildTree) {
    BuildTree(doc);
    node = label.empty() ? -1 : FindNode(doc, label);
    if (node < 0) return;  // the node is gone: the rebuilt tree shows "DOS Header"
  }
  if (node < 0) return;
  SelectNode(doc, node);
  if (upperIndex < 0) return;
  const int64_t position = doc.upper.PositionOfIndex(upperIndex);
  if (position >= 0) SelectUpperRow(doc, position);
}

std::optional<AppliedStep> Apply(Document& doc, bool redo) {
  if (!doc.image.Loaded()) return std::nullopt;
  const auto applied = redo ? doc.history.Redo(doc.image) : doc.history.Undo(doc.image);
  if (applied) ShowBytesAsTheyAre(doc, applied->shapesTree);
  return applied;
}

}  // namespace

std::optional<AppliedStep> UndoEdit(Document& doc) { return Apply(doc, false); }
std::optional<AppliedStep> RedoEdit(Document& doc) { return Apply(doc, true); }

}  // namespace torv
