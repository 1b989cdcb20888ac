/*
 * Holds the tree as a flat vector in which each node records its parent's index. Ids are vector
 * positions and are not reused until Clear. AddTreeNode attaches by level under the last level-1
 * or level-2 node added, and AddChildNode attaches under the selected node. Each change bumps the
 * revision. Children and DisplayOrder recover the hierarchy by scanning parent indexes.
 */
#include "document/node_tree.h"

#include <array>
#include <functional>

namespace torv {

namespace {
bool StartsWith(std::u16string_view label, std::u16string_view prefix) {
  return label.substr(0, prefix.size()) == prefix;
}
}  // namespace

char16_t LabelAt(std::u16string_view label, size_t position) {
  // Positions of 256 and beyond read as 0 even in a longer label, matching the 256-character cut
  // made when nodes are stored.
  return position < label.size() && position < 256 ? label[position] : u'\0';
}

bool IsLoadConfigSubNode(std::u16string_view label) {
  static constexpr std::array<std::u16string_view, 10> kPrefixes = {
      u"Safe SEH",          u"Guard Function (GFIDS)", u"Guarded Taken IAT",     u"Guarded Long Jump",
      u"Guarded EH Continuation", u"Enclave Configuration", u"Volatile Metadata", u"Volatile Access Table",
      u"Volatile Info Table", u"Dynamic Value Reloc Table"};
  for (auto prefix : kPrefixes)
    if (StartsWith(label, prefix)) return true;
  return false;
}

int IconForLabel(std::u16string_view label) {
  const auto at = [&](size_t i) { return LabelAt(label, i); };
  // Tests run in order and the first match wins, so a label with 'R' at 0 and 'H' at 5 gets 31
  // before any later test is tried.
  if (at(0) == u'R' && at(5) == u'H') return 31;
  if ((at(0) == u'F' && at(5) == u'H') || (at(0) == u'O' && at(1) == u'p')) return 1;
  if (at(0) == u'D' && at(1) == u'a') return 2;
  if (at(1) == u'e' && at(7) == u' ') return 3;
  struct DirectoryIcon {
    char16_t c16, c18;
    int icon;
  };
  static constexpr std::array<DirectoryIcon, 13> kDirectoryIcons = {{{u'E', u'P', 4},
                                                                      {u'I', u'P', 5},
                                                                      {u'I', u'T', 5},
                                                                      {u'R', u'S', 6},
                                                                      {u'E', u'C', 7},
                                                                      {u'S', u'C', 8},
                                                                      {u'B', u'S', 9},
                                                                      {u'D', u'B', 10},
                                                                      {u'T', u'S', 11},
                                                                      {u'L', u'A', 12},
                                                                      {u'B', u'U', 13},
                                                                      {u'D', u'L', 14},
                                                                      {u'C', u'M', 15}}};
  // A directory label is recognised by its characters at positions 16 and 18. A label shorter than
  // 19 characters reads 0 there and matches no pair.
  for (const auto& d : kDirectoryIcons)
    if (at(16) == d.c16 && at(18) == d.c18) return d.icon;
  if (StartsWith(label, u"App")) return 30;
  if (StartsWith(label, u"URL")) return 27;
  if (StartsWith(label, u"Registry")) return 28;
  if (StartsWith(label, u"Suspicious")) return 29;
  if ((at(1) == u't' && at(8) == u'i') || StartsWith(label, u"ASCII") || StartsWith(label, u"UNICODE")) return 16;
  return 0;
}

std::u16string NodeInfoTip(std::u16string_view label) {
  std::u16string tip(label);
  if (LabelAt(label, 0) == u'R' && LabelAt(label, 5) == u'H') tip += u" (Experimental!)";
  return tip;
}

int NodeTree::AddTreeNode(std::u16string_view label, int level) {
  TreeNode node;
  node.label = std::u16string(label.substr(0, 256));
  node.level = level;
  node.icon = IconForLabel(node.label);
  // A level-2 node hangs under the last level-1 node, and any other level under the last level-2
  // node. Before such an anchor exists the parent is -1, so the node shows as a root.
  node.parent = level == 1 ? -1 : level == 2 ? lastLevel1_ : lastLevel2_;
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(node));
  // Only levels 1 and 2 become anchors, so consecutive level-3 nodes are siblings.
  if (level == 1) lastLevel1_ = id;
  if (level == 2) lastLevel2_ = id;
  ++revision_;
  return id;
}

int NodeTree::AddChildNode(std::u16string_view label) {
  TreeNode node;
  node.label = std::u16string(label.substr(0, 256));
  // Icon 12 marks the load-configuration sub-nodes; every other child gets icon 0.
  node.icon = IsLoadConfigSubNode(node.label) ? 12 : 0;
  node.parent = selected_;
  // With nothing selected, the node becomes a level-1 root.
  node.level = selected_ >= 0 ? nodes_[static_cast<size_t>(selected_)].level + 1 : 1;
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(node));
  if (selected_ >= 0) nodes_[static_cast<size_t>(selected_)].expanded = true;
  ++revision_;
  return id;
}

void NodeTree::Expand(int node) {
  if (node >= 0 && static_cast<size_t>(node) < nodes_.size()) {
    nodes_[static_cast<size_t>(node)].expanded = true;
    ++revision_;
  }
}

void NodeTree::Clear() {
  nodes_.clear();
  // Ids restart at 0 after clearing, so stale anchors or a stale selection would point at new
  // nodes.
  lastLevel1_ = lastLevel2_ = selected_ = -1;
  ++revision_;
}

std::vector<int> NodeTree::Children(int node) const {
  std::vector<int> children;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].parent == node) children.push_back(static_cast<int>(i));
  return children;
}

std::vector<int> NodeTree::DisplayOrder() const {
  std::vector<int> order;
  std::vector<std::vector<int>> children(nodes_.size() + 1);
  // Slot 0 collects the roots (parent -1) and slot p+1 the children of node p, each in id order.
  for (size_t i = 0; i < nodes_.size(); ++i) children[static_cast<size_t>(nodes_[i].parent + 1)].push_back(static_cast<int>(i));
  // Children are pushed in reverse so the lowest id pops first, giving a preorder walk. For
  // example, roots 0 and 3, with 1 and 2 under 0, yield 0, 1, 2, 3.
  std::vector<int> stack(children[0].rbegin(), children[0].rend());
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    order.push_back(node);
    const auto& kids = children[static_cast<size_t>(node + 1)];
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return order;
}

int NodeTree::Find(std::u16string_view label) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].label == label) return static_cast<int>(i);
  return -1;
}

}  // namespace torv
