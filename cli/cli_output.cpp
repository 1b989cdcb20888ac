#include "cli/cli_output.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "document/text.h"

namespace torv::cli {

namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// Display width of a UTF-8 text in code points (good enough for alignment).
size_t DisplayWidth(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string JsonString(std::u16string_view s) {
  std::string out = "\"";
  for (char c : U8(s)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Control characters from a file would move the terminal's cursor: show them
// as U+FFFD instead.
std::string Printable(std::u16string_view s) {
  std::u16string clean(s);
  for (auto& c : clean)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = u'\xFFFD';
  return U8(clean);
}

std::string Ansi(Colour colour, const std::string& text) {
  const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "\x1b[38;2;%u;%u;%um", r, g, b);
  return prefix + text + "\x1b[0m";
}

std::optional<Colour> MarkOf(const Document& doc, ListId list, int32_t index, size_t column) {
  if (list == ListId::Lower) return std::nullopt;  // the lower list never shows marks
  return doc.marks.Find(doc.nodeId, index, static_cast<int32_t>(column));
}

// Code points of a text as Utf16ToUtf8 writes them: a surrogate pair is one,
// a lone surrogate one (U+FFFD). Printable keeps the count.
size_t CodePoints(std::u16string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i, ++n)
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
  return n;
}

}  // namespace

std::string MarkName(Colour colour) {
  if (colour == kGreyMark) return "grey";
  if (colour == kRedMark) return "red";
  if (colour == kOrangeMark) return "orange";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06X", colour);
  return buffer;
}

std::string FormatStatus(const Document& doc) {
  static constexpr std::array<const char*, 6> kNames = {"File", "Type", "Bitness", "Machine", "Sections", "ImageBase"};
  const auto parts = StatusParts(doc);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].value.empty()) continue;
    out += std::string(kNames[i]) + ": " + Printable(parts[i].value) + "\n";
  }
  return out;
}

std::string FormatTree(const Document& doc) {
  std::string out;
  for (int node : doc.tree.DisplayOrder()) {
    int depth = 0;
    for (int p = doc.tree.Node(node).parent; p >= 0; p = doc.tree.Node(p).parent) ++depth;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + Printable(doc.tree.Node(node).label) + "\n";
  }
  return out;
}

std::string FormatList(const Document& doc, ListId list, MarkStyle style) {
  const ResultList& rl = doc.List(list);
  const size_t columns = rl.Columns().size();
  const auto cellMark = [&](size_t pos, size_t column) { return MarkOf(doc, list, rl.IndexAt(pos), column); };
  // The widths come first, counted on the cells themselves, so that no row is
  // kept: a list may hold a million rows.
  std::vector<size_t> widths(columns, 0);
  for (size_t c = 0; c < columns; ++c) widths[c] = CodePoints(rl.Columns()[c].title);
  for (size_t pos = 0; pos < rl.VisibleCount(); ++pos) {
    for (size_t c = 0; c < columns; ++c) {
      size_t width = CodePoints(rl.CellText(pos, c));
      if (style == MarkStyle::Tags)
        if (const auto mark = cellMark(pos, c)) width += MarkName(*mark).size() + 3;  // " [name]"
      widths[c] = std::max(widths[c], width);
    }
  }
  std::string out;
  // One line; trailing blanks go, those of the last cell's own text included.
  const auto line = [&](const auto& cell) {
    const size_t start = out.size();
    for (size_t c = 0; c < columns; ++c) {
      auto [text, mark] = cell(c);
      if (mark && style == MarkStyle::Tags) text += " [" + MarkName(*mark) + "]";
      const size_t shown = DisplayWidth(text);
      if (mark && style == MarkStyle::AnsiColours) text = Ansi(*mark, text);
      out += text;
      if (c + 1 < columns) out.append(widths[c] - shown + 2, ' ');
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
  };
  line([&](size_t c) { return std::pair{Printable(rl.Columns()[c].title), std::optional<Colour>()}; });
  for (size_t pos = 0; pos < rl.VisibleCount(); ++pos)
    line([&](size_t c) { return std::pair{Printable(rl.CellText(pos, c)), cellMark(pos, c)}; });
  return out;
}

std::string FormatJsonList(const Document& doc, ListId id) {
  const ResultList& rl = doc.List(id);
  std::string out = "{\"columns\": [";
  for (size_t c = 0; c < rl.Columns().size(); ++c) out += (c ? ", " : "") + JsonString(rl.Columns()[c].title);
  out += "], \"rows\": [";
  for (size_t pos = 0; pos < rl.VisibleCount(); ++pos) {
    out += std::string(pos ? ",\n    " : "\n    ") + "{\"index\": " + std::to_string(rl.IndexAt(pos)) + ", \"cells\": [";
    std::string markJson;
    for (size_t c = 1; c < rl.Columns().size(); ++c) {
      out += (c > 1 ? ", " : "") + JsonString(rl.CellText(pos, c));
      if (const auto mark = MarkOf(doc, id, rl.IndexAt(pos), c))
        markJson += std::string(markJson.empty() ? "" : ", ") + "\"" + std::to_string(c) + "\": \"" + MarkName(*mark) + "\"";
    }
    out += "]";
    if (!markJson.empty()) out += ", \"marks\": {" + markJson + "}";
    out += "}";
  }
  return out + "]}";
}

std::string JsonText(std::u16string_view text) { return JsonString(text); }

std::string FormatJson(const Document& doc, bool withLists) {
  std::string out = "{\n  \"status\": {";
  static constexpr std::array<const char*, 6> kKeys = {"file", "type", "bitness", "machine", "sections", "imageBase"};
  const auto parts = StatusParts(doc);
  for (size_t i = 0; i < parts.size(); ++i) {
    out += std::string(i ? ", " : "") + "\"" + kKeys[i] + "\": " + JsonString(parts[i].value);
  }
  out += "},\n  \"tree\": [";
  bool first = true;
  for (int node : doc.tree.DisplayOrder()) {
    const auto& n = doc.tree.Node(node);
    int depth = 0;
    for (int p = n.parent; p >= 0; p = doc.tree.Node(p).parent) ++depth;
    out += std::string(first ? "\n    " : ",\n    ") + "{\"label\": " + JsonString(n.label) +
           ", \"depth\": " + std::to_string(depth) + ", \"icon\": " + std::to_string(n.icon) + "}";
    first = false;
  }
  out += "\n  ]";
  if (withLists) {
    out += ",\n  \"nodeId\": " + std::to_string(doc.nodeId);
    for (ListId id : {ListId::Upper, ListId::Lower}) {
      if (id == ListId::Lower && !doc.lowerExists) continue;
      out += std::string(",\n  \"") + (id == ListId::Upper ? "upper" : "lower") + "\": " + FormatJsonList(doc, id);
    }
  }
  return out + "\n}\n";
}

}  // namespace torv::cli

namespace torv::cli {

std::string FormatReportJson(std::u16string_view report) { return "{\"report\": " + JsonString(report) + "}\n"; }

}  // namespace torv::cli
