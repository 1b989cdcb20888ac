/*
 * Writes every node of a Document, after expanding them all, as text or as one JSON document.
 * WriteAllNodes first writes a head: the status and tree for text, or the document's own JSON with
 * its closing brace removed. NodeWriter then writes each node in display order: its upper list,
 * any lower list that belongs to the node, and then the lower list of each upper row, within
 * AllLimits. Each step changes the Document's shared selection, so every node and every row is
 * selected again before it is written.
 */
#include "cli/all_nodes.h"

#include <string>

#include "document/text.h"

namespace torv::cli {

namespace {

// Counts parent links until a negative parent is reached. A root counts 0; a child of a root
// counts 1.
int Depth(const Document& doc, int node) {
  int depth = 0;
  for (int p = doc.tree.Node(node).parent; p >= 0; p = doc.tree.Node(p).parent) ++depth;
  return depth;
}

// Selects upper row `position` with a fresh lower list, so a row without a
// detail never shows the previous row's one.
bool ShowDetailOf(Document& doc, size_t position) {
  doc.lower.Clear();
  doc.lowerExists = false;
  SelectUpperRow(doc, static_cast<int64_t>(position));
  return doc.lowerExists;
}

class NodeWriter {
 public:
  NodeWriter(Document& doc, AllFormat format, MarkStyle style, OutputWriter& out, AllLimits limits)
      : doc_(doc), format_(format), style_(style), out_(out), limits_(limits) {}

  void Write(int node, bool first) {
    SelectNode(doc_, node);
    const std::u16string label = doc_.tree.Node(node).label;
    BeginNode(node, label, first);
    const size_t upperRows = doc_.upper.VisibleCount();
    size_t lowerRows = 0;
    size_t detailed = 0;
    bool cut = false;
    bool firstDetail = true;
    for (size_t position = 0; position < upperRows; ++position) {
      // The limits are checked before a row is taken, so a node is marked cut only when a row is
      // left unshown. With detailedRows 2 and two upper rows, the loop ends with cut false; a
      // third row sets it. The lower-row total is checked before a row's rows are added, so one
      // row can push it past lowerRowsPerNode.
      if (detailed == limits_.detailedRows || lowerRows >= limits_.lowerRowsPerNode) {
        cut = true;
        break;
      }
      // Counts every row tried, including rows without a lower list, so the "first N of M" note
      // matches the rows walked.
      ++detailed;
      const int32_t index = doc_.upper.IndexAt(position);
      if (!ShowDetailOf(doc_, position)) continue;
      lowerRows += doc_.lower.VisibleCount();
      Detail(label, index, firstDetail);
      firstDetail = false;
    }
    EndNode(cut, detailed, upperRows);
  }

 private:
  void BeginNode(int node, const std::u16string& label, bool first) {
    // Some views fill the lower list together with the upper one (the export
    // functions): it belongs to the node, not to a row.
    const std::string name = Utf16ToUtf8(label);
    if (format_ == AllFormat::Text) {
      out_.Put("\n[" + name + "]\n");
      WriteList(doc_, ListId::Upper, style_, out_);
      if (doc_.lowerExists) {
        out_.Put("\n[" + name + ", lower]\n");
        WriteList(doc_, ListId::Lower, style_, out_);
      }
      return;
    }
    // Only the first node omits the separating comma, which keeps the nodes array valid JSON.
    out_.Put(first ? "\n    {\"label\": " : ",\n    {\"label\": ");
    out_.PutJsonString(label);
    out_.Put(", \"depth\": " + std::to_string(Depth(doc_, node)) + ", \"nodeId\": " + std::to_string(doc_.nodeId) +
             ",\n     \"upper\": ");
    WriteJsonList(doc_, ListId::Upper, out_);
    if (doc_.lowerExists) {
      out_.Put(",\n     \"lower\": ");
      WriteJsonList(doc_, ListId::Lower, out_);
    }
    out_.Put(",\n     \"details\": [");
  }

  void Detail(const std::u16string& label, int32_t index, bool first) {
    if (format_ == AllFormat::Text) {
      out_.Put("\n[" + Utf16ToUtf8(label) + ", row " + std::to_string(index) + "]\n");
      WriteList(doc_, ListId::Lower, style_, out_);
      return;
    }
    out_.Put(std::string(first ? "\n      " : ",\n      ") + "{\"index\": " + std::to_string(index) + ", \"lower\": ");
    WriteJsonList(doc_, ListId::Lower, out_);
    out_.Put("}");
  }

  void EndNode(bool cut, size_t detailed, size_t upperRows) {
    if (format_ == AllFormat::Text) {
      if (cut)
        out_.Put("\n(lower lists shown for the first " + std::to_string(detailed) + " of " +
                 std::to_string(upperRows) + " upper rows)\n");
      return;
    }
    // Closes the details array opened in BeginNode and the node's object.
    out_.Put(std::string("]") + (cut ? ", \"detailsCut\": true" : "") + "}");
  }

  Document& doc_;
  AllFormat format_;
  MarkStyle style_;
  OutputWriter& out_;
  AllLimits limits_;
};

}  // namespace

void WriteAllNodes(Document& doc, AllFormat format, MarkStyle style, OutputWriter& out, AllLimits limits) {
  ExpandAllNodes(doc);
  if (format == AllFormat::Json) {
    std::string head = FormatJson(doc, false);
    // Erasing from the last brace and trimming trailing breaks and spaces lets the "nodes" array
    // join the same top-level object.
    head.erase(head.rfind('}'));  // reopen the object for the nodes
    while (!head.empty() && (head.back() == '\n' || head.back() == ' ')) head.pop_back();
    out.Put(head + ",\n  \"nodes\": [");
  } else {
    out.Put(FormatStatus(doc) + "\n" + FormatTree(doc));
  }
  NodeWriter writer(doc, format, style, out, limits);
  bool first = true;
  for (int node : doc.tree.DisplayOrder()) {
    writer.Write(node, first);
    first = false;
  }
  if (format == AllFormat::Json) out.Put("\n  ]\n}\n");
  // The last Write leaves the final node selected, so node 0 is selected again when the tree has
  // any nodes.
  if (doc.tree.Count() > 0) SelectNode(doc, 0);
  out.Flush();
}

void WriteAllNodes(Document& doc, AllFormat format, MarkStyle style, const std::function<void(std::string_view)>& write,
                   AllLimits limits) {
  OutputWriter out(write);
  WriteAllNodes(doc, format, style, out, limits);
}

}  // namespace torv::cli
