#include "cli/all_nodes.h"

#include <string>

#include "document/text.h"

namespace torv::cli {

namespace {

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
  NodeWriter(Document& doc, AllFormat format, MarkStyle style, const std::function<void(std::string_view)>& write,
             AllLimits limits)
      : doc_(doc), format_(format), style_(style), write_(write), limits_(limits) {}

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
      if (detailed == limits_.detailedRows || lowerRows >= limits_.lowerRowsPerNode) {
        cut = true;
        break;
      }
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
    if (format_ == AllFormat::Text) {
      std::string text = "\n[" + Utf16ToUtf8(label) + "]\n" + FormatList(doc_, ListId::Upper, style_);
      if (doc_.lowerExists) text += "\n[" + Utf16ToUtf8(label) + ", lower]\n" + FormatList(doc_, ListId::Lower, style_);
      write_(text);
      return;
    }
    std::string json = std::string(first ? "\n    " : ",\n    ") + "{\"label\": " + JsonText(label) +
                       ", \"depth\": " + std::to_string(Depth(doc_, node)) + ", \"nodeId\": " +
                       std::to_string(doc_.nodeId) + ",\n     \"upper\": " + FormatJsonList(doc_, ListId::Upper);
    if (doc_.lowerExists) json += ",\n     \"lower\": " + FormatJsonList(doc_, ListId::Lower);
    write_(json + ",\n     \"details\": [");
  }

  void Detail(const std::u16string& label, int32_t index, bool first) {
    if (format_ == AllFormat::Text) {
      write_("\n[" + Utf16ToUtf8(label) + ", row " + std::to_string(index) + "]\n" +
             FormatList(doc_, ListId::Lower, style_));
      return;
    }
    write_(std::string(first ? "\n      " : ",\n      ") + "{\"index\": " + std::to_string(index) +
           ", \"lower\": " + FormatJsonList(doc_, ListId::Lower) + "}");
  }

  void EndNode(bool cut, size_t detailed, size_t upperRows) {
    if (format_ == AllFormat::Text) {
      if (cut)
        write_("\n(lower lists shown for the first " + std::to_string(detailed) + " of " + std::to_string(upperRows) +
               " upper rows)\n");
      return;
    }
    write_(std::string("]") + (cut ? ", \"detailsCut\": true" : "") + "}");
  }

  Document& doc_;
  AllFormat format_;
  MarkStyle style_;
  const std::function<void(std::string_view)>& write_;
  AllLimits limits_;
};

}  // namespace

void WriteAllNodes(Document& doc, AllFormat format, MarkStyle style, const std::function<void(std::string_view)>& write,
                   AllLimits limits) {
  ExpandAllNodes(doc);
  if (format == AllFormat::Json) {
    std::string head = FormatJson(doc, false);
    head.erase(head.rfind('}'));  // reopen the object for the nodes
    while (!head.empty() && (head.back() == '\n' || head.back() == ' ')) head.pop_back();
    write(head + ",\n  \"nodes\": [");
  } else {
    write(FormatStatus(doc) + "\n" + FormatTree(doc));
  }
  NodeWriter writer(doc, format, style, write, limits);
  bool first = true;
  for (int node : doc.tree.DisplayOrder()) {
    writer.Write(node, first);
    first = false;
  }
  if (format == AllFormat::Json) write("\n  ]\n}\n");
  if (doc.tree.Count() > 0) SelectNode(doc, 0);
}

}  // namespace torv::cli
