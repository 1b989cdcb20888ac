/*
 * Wraps one Document for the bindings and tracks which view its lists hold: shown_ is the node
 * whose view fills the upper and lower lists, shownNodeId_ is that view's NodeId, and lowerOf_ is
 * the upper row the lower list details. Ensure reselects a node only when shown_ differs, so
 * setting shown_ to -1 forces a fresh view, and a row's lower list is always restored to the
 * node's own before upper work. Results are copied into plain structs. Errors are thrown as
 * Failure with the kind the bindings map to a Python class.
 */
#include "python/session.h"

#include <algorithm>

#include "cli/all_nodes.h"
#include "cli/cli_output.h"
#include "dispatch/navigation.h"
#include "document/text.h"
#include "dossier/report/report.h"
#include "identify/identify_views.h"
#include "platform/platform.h"

namespace torv::py {

namespace {

// The window compares this much of a typed text with the cell's before it writes.
constexpr size_t kCompareLength = 1024;

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

// Empty and EmptyPath get fixed texts. Every other failing status reports the message the opener
// left in doc.status.
std::string OpenErrorText(OpenStatus status, const Document& doc) {
  if (status == OpenStatus::Empty) return "Err: The file is empty";
  if (status == OpenStatus::EmptyPath) return "Err: Could not open the file";
  return Narrow(doc.status.message);
}

// Counts ancestors by following parent links until a negative parent, so a top-level node has
// depth 0.
int Depth(const Document& doc, int node) {
  int depth = 0;
  for (int p = doc.tree.Node(node).parent; p >= 0; p = doc.tree.Node(p).parent) ++depth;
  return depth;
}

// A null field gives nullopt. A text field copies up to width bytes, clipped at the end of the
// file, and an offset at or past the end gives empty bytes. A raw byte forces size 1. Any other
// encoding reads up to eight bytes little-endian: width 2 over bytes 0x34 0x12 gives 0x1234.
std::optional<FieldOut> FieldOf(const FileImage& image, const CellField* field) {
  if (!field) return std::nullopt;
  FieldOut out;
  out.offset = field->offset;
  out.size = field->width;
  switch (field->encoding) {
    case FieldEncoding::Text: {
      out.text = true;
      const auto file = image.FileBytes();
      if (field->offset < file.size()) {
        const size_t room = static_cast<size_t>(std::min<uint64_t>(field->width, file.size() - field->offset));
        out.bytes.assign(reinterpret_cast<const char*>(file.data() + field->offset), room);
      }
      break;
    }
    case FieldEncoding::RawByte:
      out.size = 1;
      out.value = image.U8(field->offset);
      break;
    default:
      for (unsigned i = 0; i < field->width && i < 8; ++i)
        out.value |= uint64_t{image.U8(field->offset + i)} << (8 * i);
      break;
  }
  return out;
}

}  // namespace

void Session::ApplySettings(const Settings& settings) {
  doc_.scanSettings.suspiciousPath = settings.suspiciousPath;
  doc_.scanSettings.identificationRulesPath = settings.identificationRulesPath;
  // The length is stored as a callable returning the captured value. A 0 here makes
  // SettingsMinimumLength use 2.
  doc_.scanSettings.minStringLength = [minLength = settings.minStringLength] { return minLength; };
  doc_.scanSettings.yaraRulePaths = settings.yaraRules;
  // A zero or negative timeout leaves the document's current timeout in place.
  if (settings.yaraTimeoutSeconds > 0) doc_.scanSettings.yaraTimeoutSeconds = settings.yaraTimeoutSeconds;
  // One scan of the strings serves every string node, as in torv-cli --all.
  doc_.keepStringScan = true;
}

// Runs after the tree is rebuilt. The old positions, row and expansion no longer apply, so the
// next Tree call expands again.
void Session::Forget() {
  expanded_ = false;
  shown_ = doc_.tree.Count() > 0 ? 0 : -1;  // the tree builder selects "DOS Header"
  shownNodeId_ = doc_.nodeId;
  lowerOf_.reset();
}

void Session::OpenPath(const std::u16string& path, const Settings& settings) {
  ApplySettings(settings);
  // Settings go in before opening so that any scan run while opening reads them. Forget runs only
  // after a successful open.
  const OpenStatus status = OpenDocument(doc_, path);
  if (status != OpenStatus::Opened) throw Failure(FailureKind::Open, OpenErrorText(status, doc_));
  Forget();
}

Status Session::GetStatus() const {
  // Each part of StatusParts takes the key at its position, so there must be no more parts than
  // keys.
  static constexpr const char* kKeys[] = {"file", "type", "bitness", "machine", "sections", "imageBase"};
  Status status;
  const auto parts = StatusParts(doc_);
  for (size_t i = 0; i < parts.size(); ++i) status.facts.emplace_back(kKeys[i], Narrow(parts[i].value));
  status.message = Narrow(doc_.status.message);
  status.isPe = doc_.status.isPe;
  return status;
}

std::vector<TreeEntry> Session::Tree() {
  if (!expanded_) {
    // Expansion runs the views that add nodes and changes the selection, hence Forget. expanded_
    // is set after Forget, which would otherwise clear it again.
    ExpandAllNodes(doc_);
    Forget();
    expanded_ = true;
  }
  std::vector<TreeEntry> entries;
  for (int node : doc_.tree.DisplayOrder())
    entries.push_back({node, Narrow(doc_.tree.Node(node).label), Depth(doc_, node), doc_.tree.Node(node).icon});
  return entries;
}

int Session::NodeOf(const std::u16string& label) {
  const int node = FindNode(doc_, label);
  if (node < 0) throw Failure(FailureKind::Node, "no node labelled \"" + Narrow(label) + "\"");
  // FindNode may have run every view: the lists hold "DOS Header" then.
  if (doc_.tree.Selected() != shown_) {
    shown_ = doc_.tree.Selected();
    shownNodeId_ = doc_.nodeId;
    lowerOf_.reset();
  }
  return node;
}

void Session::Ensure(int node) {
  // A position outside the tree fails before the document is touched. The same node as shown_
  // returns at once, keeping its lists and any row detail.
  if (node < 0 || static_cast<size_t>(node) >= doc_.tree.Count())
    throw Failure(FailureKind::Node, "no node at position " + std::to_string(node));
  if (shown_ == node) return;
  SelectNode(doc_, node);
  shown_ = node;
  shownNodeId_ = doc_.nodeId;
  lowerOf_.reset();
}

NodeOut Session::Show(int node) {
  Ensure(node);
  // Setting shown_ to -1 makes Ensure run SelectNode again, which refills the node's own lower
  // list in place of a row's.
  if (lowerOf_) {  // the lower list details a row: show the node's own again
    shown_ = -1;
    Ensure(node);
  }
  NodeOut out;
  out.node = node;
  out.label = Narrow(doc_.tree.Node(node).label);
  out.nodeId = shownNodeId_;
  // Counts visible rows, the range that Rows accepts.
  out.rowCount = doc_.upper.VisibleCount();
  for (const Column& c : doc_.upper.Columns()) out.columns.push_back(Narrow(c.title));
  out.hasLower = doc_.lowerExists;
  return out;
}

ListOut Session::ListRows(ListId id, size_t start, size_t stop) {
  const ResultList& list = doc_.List(id);
  ListOut out;
  for (const Column& c : list.Columns()) out.columns.push_back(Narrow(c.title));
  const size_t columns = list.Columns().size();
  // stop is clipped to the visible rows, and a start at or past it yields no rows.
  stop = std::min(stop, list.VisibleCount());
  // Marks are looked up only for the upper list and only when the shown node has any.
  const bool marked = id == ListId::Upper && doc_.marks.HasMarks(shownNodeId_);
  const bool sourced = list.Store().Source() != nullptr;
  std::u16string scratch;
  // Column 0 (Indx) is skipped: cells, marks and fields each get one entry per column from 1. A
  // list drawn from a row source has no fields, so those entries stay empty.
  for (size_t pos = start; pos < stop; ++pos) {
    RowOut row;
    row.index = list.IndexAt(pos);
    const size_t storeRow = list.StoreRowAt(pos);
    row.cells.reserve(columns ? columns - 1 : 0);
    for (size_t c = 1; c < columns; ++c) {
      row.cells.push_back(Narrow(list.CellView(pos, c, scratch)));
      const auto mark = marked ? doc_.marks.Find(shownNodeId_, row.index, static_cast<int32_t>(c)) : std::nullopt;
      row.marks.push_back(mark ? cli::MarkName(*mark) : std::string());
      row.fields.push_back(sourced ? std::nullopt : FieldOf(doc_.image, list.Store().Field(storeRow, c)));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

ListOut Session::Rows(int node, size_t start, size_t stop) {
  Ensure(node);
  return ListRows(ListId::Upper, start, stop);
}

// A fresh lower list for an upper row (by Indx), so a row without a detail
// never shows the previous row's.
void Session::ShowLowerOf(std::optional<int32_t> index) {
  // An empty index, or the row already detailed, leaves the lower list as it is. An unknown Indx
  // fails before anything is cleared.
  if (!index || lowerOf_ == index) return;
  const int64_t position = doc_.upper.PositionOfIndex(*index);
  if (position < 0) throw Failure(FailureKind::Row, "no upper row with Indx " + std::to_string(*index));
  doc_.lower.Clear();
  doc_.lowerExists = false;
  SelectUpperRow(doc_, position);
  lowerOf_ = index;
}

std::optional<ListOut> Session::Lower(int node, std::optional<int32_t> index) {
  Ensure(node);
  // No index while a row is detailed: reselect the node so its own lower list comes back.
  if (!index && lowerOf_) {
    shown_ = -1;
    Ensure(node);
  }
  ShowLowerOf(index);
  if (!doc_.lowerExists) return std::nullopt;
  return ListRows(ListId::Lower, 0, doc_.lower.VisibleCount());
}

Session::Details Session::AllDetails(int node) {
  Details details;
  // Forced reselect, so the own lower list is fresh whatever an earlier call left.
  shown_ = -1;
  Ensure(node);
  if (doc_.lowerExists) details.own = ListRows(ListId::Lower, 0, doc_.lower.VisibleCount());
  const cli::AllLimits limits;
  const size_t upperRows = doc_.upper.VisibleCount();
  size_t lowerRows = 0;
  for (size_t position = 0, detailed = 0; position < upperRows; ++position) {
    // The limits are checked before each row, so cut is set only when an upper row remains
    // unvisited. Rows without a lower list still count toward detailedRows. After the loop
    // lowerOf_ names the last row visited, so the next Show or Lower reselects.
    if (detailed == limits.detailedRows || lowerRows >= limits.lowerRowsPerNode) {
      details.cut = true;
      break;
    }
    ++detailed;
    const int32_t index = doc_.upper.IndexAt(position);
    doc_.lower.Clear();
    doc_.lowerExists = false;
    SelectUpperRow(doc_, static_cast<int64_t>(position));
    lowerOf_ = index;
    if (!doc_.lowerExists) continue;
    lowerRows += doc_.lower.VisibleCount();
    details.rows.emplace_back(index, ListRows(ListId::Lower, 0, doc_.lower.VisibleCount()));
  }
  return details;
}

bool Session::SetCell(int node, std::optional<int32_t> lowerOf, int32_t index, size_t column,
                      const std::u16string& text) {
  Ensure(node);
  // A lower edit first details its upper row. An upper edit restores the node's own lists if a row
  // was detailed.
  if (lowerOf) {
    ShowLowerOf(lowerOf);
    if (!doc_.lowerExists) throw Failure(FailureKind::Row, "the upper row with Indx " + std::to_string(*lowerOf) +
                                                               " has no lower list");
  } else if (lowerOf_) {
    shown_ = -1;
    Ensure(node);
  }
  const ListId id = lowerOf ? ListId::Lower : ListId::Upper;
  ResultList& list = doc_.List(id);
  const int64_t position = list.PositionOfIndex(index);
  if (position < 0)
    throw Failure(FailureKind::Row, std::string("no ") + (lowerOf ? "lower" : "upper") + " row with Indx " +
                                        std::to_string(index));
  // Column 0 is Indx and cannot be written.
  if (column == 0 || column >= list.Columns().size())
    throw Failure(FailureKind::Edit, "no column " + std::to_string(column) + " in this list");
  if (text.empty()) throw Failure(FailureKind::Edit, "an empty text writes nothing");
  const std::u16string current = list.CellText(static_cast<size_t>(position), column);
  // Only the first kCompareLength units are compared: two 2000-unit texts differing only at unit
  // 1500 count as equal and return false.
  if (std::u16string_view(text).substr(0, kCompareLength) == std::u16string_view(current).substr(0, kCompareLength))
    return false;
  if (!WriteCellValue(doc_, id, index, column, text))
    throw Failure(FailureKind::Edit, "the cell \"" + Narrow(list.Columns()[column].title) + "\" of row " +
                                         std::to_string(index) + " has no field behind it: nothing was written");
  return true;
}

void Session::Save(const std::u16string& path) {
  if (!doc_.image.Loaded()) throw Failure(FailureKind::Save, "Err: Could not save the file");
  // Atomic as in the window: a temporary file beside the target replaces it
  // only once the whole write succeeded.
  if (platform::WriteFileAtomic(path, doc_.image.FileBytes()) != platform::WriteStatus::Ok)
    throw Failure(FailureKind::Save, "Err: Could not save the file");
}

std::vector<uint8_t> Session::Bytes() const {
  const auto bytes = doc_.image.FileBytes();
  return {bytes.begin(), bytes.end()};
}

std::u16string Session::Report(const std::u16string& path) const {
  return dossier::BuildSummary(path, doc_.image.FileBytes()).text;
}

int Session::StringsNode(int32_t minLength) {
  // A positive length replaces the setting and forces a fresh view. Zero or negative keeps the
  // current length.
  if (minLength > 0) {
    doc_.scanSettings.minStringLength = [minLength] { return minLength; };
    shown_ = -1;  // the string nodes show the new length when shown next
  }
  return NodeOf(u"Strings in file");
}

int Session::YaraNode(const std::vector<std::u16string>& rules, int32_t timeoutSeconds) {
  // The rules replace any earlier ones. The timeout changes only when positive.
  doc_.scanSettings.yaraRulePaths = rules;
  if (timeoutSeconds > 0) doc_.scanSettings.yaraTimeoutSeconds = timeoutSeconds;
  if (doc_.tree.Find(kYaraLabel) < 0) {
    // The node comes with the tree once rules are configured.
    Refresh(doc_);
    Forget();
  }
  shown_ = -1;
  return NodeOf(kYaraLabel);
}

}  // namespace torv::py
