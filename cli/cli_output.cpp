/*
 * Renders a Document for torv-cli: the status facts, the tree and the upper and lower lists,
 * either as aligned text with marks shown as ANSI colours or " [name]" tags, or as JSON. Each
 * Write* function sends its pieces to an OutputWriter, and each Format* function runs its Write*
 * counterpart through Collect to get one string. List writers call FlushIfFull before each row, so
 * the writer's buffer can be emptied between rows instead of growing with the list. Cell marks are
 * looked up only for the upper list of a node that has marks.
 */
#include "cli/cli_output.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "document/text.h"

namespace torv::cli {

namespace {

// The text a writer collects, for the callers that want one string.
template <typename Write>
std::string Collect(Write write) {
  // Each piece the writer passes on is appended here, and the inner scope ends the writer's life
  // before the text is returned.
  std::string text;
  {
    OutputWriter out([&text](std::string_view piece) { text.append(piece); });
    write(out);
  }
  return text;
}

std::string JsonString(std::u16string_view s) {
  return Collect([&](OutputWriter& out) { out.PutJsonString(s); });
}

// Control characters from a file would move the terminal's cursor: show them
// as U+FFFD instead.
std::string Printable(std::u16string_view s) {
  return Collect([&](OutputWriter& out) { out.PutPrintable(s); });
}

std::string AnsiPrefix(Colour colour) {
  // Red is the low byte, green the next and blue the third. For example, 0x00FF8000 gives r 0, g
  // 128 and b 255, so the prefix is the 24-bit foreground sequence ESC[38;2;0;128;255m.
  const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "\x1b[38;2;%u;%u;%um", r, g, b);
  return prefix;
}
constexpr std::string_view kAnsiReset = "\x1b[0m";

std::optional<Colour> MarkOf(const Document& doc, ListId list, int32_t index, size_t column) {
  // Marks of the lower list are kept under the key LowerChain gives for the node, and those of the
  // upper list under the node id itself.
  if (list == ListId::Lower) return doc.marks.Find(LowerChain(doc.nodeId), index, static_cast<int32_t>(column));
  return doc.marks.Find(doc.nodeId, index, static_cast<int32_t>(column));
}

}  // namespace

std::string MarkName(Colour colour) {
  if (colour == kGreyMark) return "grey";
  if (colour == kRedMark) return "red";
  if (colour == kOrangeMark) return "orange";
  char buffer[16];
  // Any other colour prints as at least six upper-case hex digits; for example, 0x00A1B2 gives
  // "00A1B2".
  std::snprintf(buffer, sizeof buffer, "%06X", colour);
  return buffer;
}

std::string FormatStatus(const Document& doc) {
  static constexpr std::array<const char*, 6> kNames = {"File", "Type", "Bitness", "Machine", "Sections", "ImageBase"};
  const auto parts = StatusParts(doc);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // A fact with no value leaves out its whole line, so the text can have fewer lines than there
    // are names.
    if (parts[i].value.empty()) continue;
    out += std::string(kNames[i]) + ": " + Printable(parts[i].value) + "\n";
  }
  return out;
}

std::string FormatTree(const Document& doc) {
  std::string out;
  for (int node : doc.tree.DisplayOrder()) {
    int depth = 0;
    // Depth counts the ancestors up to the first negative parent: a node whose parent is negative
    // gets no indent, and its child gets two spaces.
    for (int p = doc.tree.Node(node).parent; p >= 0; p = doc.tree.Node(p).parent) ++depth;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + Printable(doc.tree.Node(node).label) + "\n";
  }
  return out;
}

namespace {

size_t DecimalWidth(int64_t value) {
  size_t n = value < 0 ? 2 : 1;
  // Negating through uint64_t keeps INT64_MIN from overflowing. For example, -305 gives 4 (the
  // sign and three digits), and 0 gives 1.
  for (uint64_t m = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); m >= 10; m /= 10) ++n;
  return n;
}

}  // namespace

// Two passes over the rows: the widths of every column but the last (which is
// never padded), then the lines, each written into the writer's buffer and
// flushed between lines. No row is kept: a list may hold a million rows.
void WriteList(const Document& doc, ListId list, MarkStyle style, OutputWriter& out) {
  const ResultList& rl = doc.List(list);
  const size_t columns = rl.Columns().size();
  const size_t rows = rl.VisibleCount();
  // Marks as plain colours with a value no colour has: an optional in this
  // loop costs more than the rest of the row.
  constexpr Colour kNoMark = 0xFFFFFFFFu;
  // Only the upper list of a node with marks carries them; otherwise every cell gets kNoMark and
  // no lookup is made.
  const bool marked = list == ListId::Upper && doc.marks.HasMarks(doc.nodeId);
  const auto cellMark = [&](int32_t index, size_t column) {
    return marked ? MarkOf(doc, list, index, column).value_or(kNoMark) : kNoMark;
  };
  std::vector<size_t> widths(columns, 0);
  for (size_t c = 0; c < columns; ++c) widths[c] = CodePoints(rl.Columns()[c].title);
  std::u16string scratch;
  // Columns whose widest text the list knows (and that carry no marks) are
  // not measured row by row.
  std::vector<bool> measured(columns, true);
  for (size_t c = 1; c < columns; ++c) {
    // With marks, a tag may widen a cell, so WidestText is not used and every column is measured
    // row by row.
    if (marked) break;
    if (const auto widest = rl.WidestText(c)) {
      widths[c] = std::max(widths[c], *widest);
      measured[c] = false;
    }
  }
  // The last column is not padded, and the check keeps a list with no columns from wrapping the
  // count to SIZE_MAX.
  const size_t padded = columns == 0 ? 0 : columns - 1;
  for (size_t pos = 0; pos < rows; ++pos) {
    const int32_t index = rl.IndexAt(pos);
    for (size_t c = 0; c < padded; ++c) {
      if (!measured[c]) continue;
      // Column 0 is measured as the index written in decimal, which is what the row loop prints
      // when that cell has no mark.
      size_t width = c == 0 ? DecimalWidth(index) : CodePoints(rl.CellView(pos, c, scratch));
      if (style == MarkStyle::Tags)
        if (const Colour mark = cellMark(index, c); mark != kNoMark) width += MarkName(mark).size() + 3;  // " [name]"
      widths[c] = std::max(widths[c], width);
    }
  }
  // One line; trailing blanks go, those of the last cell's own text included.
  const auto cell = [&](size_t c, std::u16string_view text, Colour mark) {
    const bool ansi = mark != kNoMark && style == MarkStyle::AnsiColours;
    if (ansi) out.Put(AnsiPrefix(mark));
    size_t shown = out.PutPrintable(text);
    if (mark != kNoMark && style == MarkStyle::Tags) {
      const std::string tag = " [" + MarkName(mark) + "]";
      out.Put(tag);
      shown += tag.size();
    }
    if (ansi) out.Put(kAnsiReset);
    // Two blanks separate columns: a width of 10 and 7 shown characters give 5 spaces. ANSI codes
    // are not counted in `shown`, since they take no room on screen.
    if (c + 1 < columns) out.PutSpaces(widths[c] - shown + 2);
  };
  const auto endLine = [&](size_t start) {
    // Only blanks written since `start` are removed, so earlier lines stay untouched.
    out.TrimBlanksAfter(start);
    out.Put('\n');
  };
  size_t start = out.Position();
  for (size_t c = 0; c < columns; ++c) cell(c, rl.Columns()[c].title, kNoMark);
  endLine(start);
  for (size_t pos = 0; pos < rows; ++pos) {
    out.FlushIfFull();
    start = out.Position();
    const int32_t index = rl.IndexAt(pos);
    for (size_t c = 0; c < columns; ++c) {
      const Colour mark = cellMark(index, c);
      // A marked index cell goes through `cell` with the list's own column-0 text, so that it gets
      // its colour or tag.
      if (c == 0 && mark == kNoMark) {
        // The index needs no text of its own.
        out.PutDec(index);
        if (columns > 1) out.PutSpaces(widths[0] - DecimalWidth(index) + 2);
        continue;
      }
      cell(c, rl.CellView(pos, c, scratch), mark);
    }
    endLine(start);
  }
}

std::string FormatList(const Document& doc, ListId list, MarkStyle style) {
  return Collect([&](OutputWriter& out) { WriteList(doc, list, style, out); });
}

void WriteJsonList(const Document& doc, ListId id, OutputWriter& out) {
  const ResultList& rl = doc.List(id);
  out.Put("{\"columns\": [");
  for (size_t c = 0; c < rl.Columns().size(); ++c) {
    if (c) out.Put(", ");
    out.PutJsonString(rl.Columns()[c].title);
  }
  out.Put("], \"rows\": [");
  const bool markedList = id == ListId::Upper && doc.marks.HasMarks(doc.nodeId);
  std::u16string scratch;
  const size_t rows = rl.VisibleCount();
  for (size_t pos = 0; pos < rows; ++pos) {
    out.FlushIfFull();
    out.Put(pos ? ",\n    " : "\n    ");
    out.Put("{\"index\": ");
    const int32_t index = rl.IndexAt(pos);
    out.PutDec(index);
    out.Put(", \"cells\": [");
    bool marked = false;
    // Column 0 is not written as a cell here: its value is the row's "index".
    for (size_t c = 1; c < rl.Columns().size(); ++c) {
      if (c > 1) out.Put(", ");
      out.PutJsonString(rl.CellView(pos, c, scratch));
      marked = marked || (markedList && MarkOf(doc, id, index, c).has_value());
    }
    out.Put("]");
    // The first pass only finds whether any cell is marked, so rows without marks get no "marks"
    // key. The second pass writes each mark keyed by its column number, e.g. "marks": {"2":
    // "red"}.
    if (marked) {
      out.Put(", \"marks\": {");
      bool first = true;
      for (size_t c = 1; c < rl.Columns().size(); ++c) {
        const auto mark = MarkOf(doc, id, index, c);
        if (!mark) continue;
        out.Put(first ? "\"" : ", \"");
        out.PutDec(static_cast<int64_t>(c));
        out.Put("\": \"" + MarkName(*mark) + "\"");
        first = false;
      }
      out.Put("}");
    }
    out.Put("}");
  }
  out.Put("]}");
}

std::string FormatJsonList(const Document& doc, ListId id) {
  return Collect([&](OutputWriter& out) { WriteJsonList(doc, id, out); });
}

std::string JsonText(std::u16string_view text) { return JsonString(text); }

void WriteJsonStatus(const Document& doc, OutputWriter& out) {
  out.Put("{");
  static constexpr std::array<const char*, 6> kKeys = {"file", "type", "bitness", "machine", "sections", "imageBase"};
  const auto parts = StatusParts(doc);
  for (size_t i = 0; i < parts.size(); ++i) {
    // Unlike FormatStatus, empty values are kept here, written as empty JSON strings.
    out.Put(std::string(i ? ", " : "") + "\"" + kKeys[i] + "\": ");
    out.PutJsonString(parts[i].value);
  }
  out.Put("}");
}

void WriteJson(const Document& doc, bool withLists, OutputWriter& out) {
  out.Put("{\n  \"status\": ");
  WriteJsonStatus(doc, out);
  out.Put(",\n  \"tree\": [");
  bool first = true;
  for (int node : doc.tree.DisplayOrder()) {
    const auto& n = doc.tree.Node(node);
    int depth = 0;
    // Depth is counted as in FormatTree, and the icon is written as its number.
    for (int p = n.parent; p >= 0; p = doc.tree.Node(p).parent) ++depth;
    out.Put(first ? "\n    {\"label\": " : ",\n    {\"label\": ");
    out.PutJsonString(n.label);
    out.Put(", \"depth\": " + std::to_string(depth) + ", \"icon\": " + std::to_string(n.icon) + "}");
    first = false;
  }
  out.Put("\n  ]");
  if (withLists) {
    out.Put(",\n  \"nodeId\": " + std::to_string(doc.nodeId));
    for (ListId id : {ListId::Upper, ListId::Lower}) {
      // The lower list is written only for nodes where it exists, so "lower" may be absent.
      if (id == ListId::Lower && !doc.lowerExists) continue;
      out.Put(std::string(",\n  \"") + (id == ListId::Upper ? "upper" : "lower") + "\": ");
      WriteJsonList(doc, id, out);
    }
  }
  out.Put("\n}\n");
}

std::string FormatJson(const Document& doc, bool withLists) {
  return Collect([&](OutputWriter& out) { WriteJson(doc, withLists, out); });
}

}  // namespace torv::cli

namespace torv::cli {

// The report text becomes one JSON string under "report", followed by a newline.
std::string FormatReportJson(std::u16string_view report) { return "{\"report\": " + JsonString(report) + "}\n"; }

}  // namespace torv::cli
