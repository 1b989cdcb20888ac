// The tree of structures found in the loaded file, as a model: labels,
// levels, icons, parents and expansion. The tree control mirrors it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

struct TreeNode {
  std::u16string label;
  int level = 1;    // 1, 2 or 3 for nodes of the builder; children of views add one to their parent
  int icon = 0;     // index into the 35-icon strip
  int parent = -1;  // index of the parent node, -1 at the root
  bool expanded = false;
  // A node whose view never adds sub-nodes (headers, most directories, the
  // string scans): selecting every node to reach the sub-nodes of the others
  // can pass it by.
  bool addsNoChildren = false;
};

// Character of a label at a position, 0 past its end (labels are read back
// with at most 256 characters).
char16_t LabelAt(std::u16string_view label, size_t position);
// Icon of a node added by the tree builder, chosen from its label.
int IconForLabel(std::u16string_view label);
// True for the ten load-configuration sub-node label prefixes.
bool IsLoadConfigSubNode(std::u16string_view label);

// Tool tip of a node: its label, with " (Experimental!)" for the Rich header.
std::u16string NodeInfoTip(std::u16string_view label);

class NodeTree {
 public:
  // Inserts at `level` under the last node of the level above, after the last node added.
  int AddTreeNode(std::u16string_view label, int level);
  void MarkAddsNoChildren(int node) { nodes_[static_cast<size_t>(node)].addsNoChildren = true; }
  // Inserts as the last child of the selected node and expands that node.
  int AddChildNode(std::u16string_view label);
  void Expand(int node);
  void Clear();

  const std::vector<TreeNode>& Nodes() const { return nodes_; }
  size_t Count() const { return nodes_.size(); }
  const TreeNode& Node(int node) const { return nodes_[static_cast<size_t>(node)]; }
  // Children of a node in display order (-1: the roots).
  std::vector<int> Children(int node) const;
  // Nodes in display (depth-first) order.
  std::vector<int> DisplayOrder() const;
  // First node whose label equals `label`, or -1.
  int Find(std::u16string_view label) const;

  int Selected() const { return selected_; }
  void SetSelected(int node) { selected_ = node; }
  // Bumped on every change, so a tree control knows when to re-read the model.
  uint32_t Revision() const { return revision_; }

 private:
  std::vector<TreeNode> nodes_;
  int lastLevel1_ = -1;
  int lastLevel2_ = -1;
  int selected_ = -1;
  uint32_t revision_ = 0;
};

}  // namespace torv
