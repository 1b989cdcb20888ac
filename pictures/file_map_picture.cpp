// The file map as shapes: the disk column beside the memory column.
#include <algorithm>
#include <array>

#include "document/text.h"
#include "pictures/picture.h"

namespace torv {

namespace {

// kTop leaves room above the columns for the heading, drawn at kTop - 22, and the "0" mark, drawn
// at kTop - 6. kLegend is the strip at the bottom where AddLegend puts its single row of swatches.
constexpr int kMargin = 16, kTop = 44, kLegend = 30;
// This is an assumed width per character. It decides whether a label fits its box and how far
// apart legend entries sit; no font is measured.
constexpr int kCharWidth = 7;
constexpr int kLabelHeight = 12;
// A column draws at most this many rectangles; any further spans in that address space are left
// undrawn.
constexpr size_t kMaxSpansPerColumn = 4096;
constexpr Rgb kTextColour = 0x282828;
constexpr Rgb kBorderColour = 0x606060;

struct KindStyle {
  SpanKind kind;
  Rgb fill;
};
constexpr std::array<KindStyle, 5> kKindColours = {{{SpanKind::Headers, 0x9FC5E8},
                                                   {SpanKind::Section, 0xB6D7A8},
                                                   {SpanKind::Directory, 0xFFE08A},
                                                   {SpanKind::Overlay, 0xD5A6BD},
                                                   {SpanKind::Gap, 0xEEEEEE}}};

// A span with a problem gets kProblemColour whatever its kind, which matches the legend's last
// entry. Otherwise the kind's colour is used, with white for a kind missing from the table.
Rgb FillOf(const LayoutSpan& span) {
  if (!span.problem.empty()) return kProblemColour;
  for (const auto& style : kKindColours)
    if (style.kind == span.kind) return style.fill;
  return 0xFFFFFF;
}

// Where one address space is drawn: the body (headers, sections, overlay,
// gaps) on the left of the column, the directories on its right.
struct Column {
  AddressSpace space;
  int x, width, top, height;
  uint64_t extent;
  // The body takes three fifths of the column and the directories take the rest after a 2-pixel
  // gap. For example, width 300 gives a body of 180 and directories at x + 182, 118 wide.
  int BodyWidth() const { return width * 3 / 5; }
  int DirectoryX() const { return x + BodyWidth() + 2; }
  int DirectoryWidth() const { return std::max(1, width - BodyWidth() - 2); }
  // Maps an address linearly onto [top, top + height], and values past extent clamp to the bottom.
  // For example, extent 0x1000, height 400 and value 0x800 give top + 200. A zero extent returns
  // top, which avoids dividing by zero.
  int YOf(uint64_t value) const {
    if (extent == 0) return top;
    return top + static_cast<int>(std::min(value, extent) * static_cast<uint64_t>(height) / extent);
  }
};

// Drawing and hit-testing both call this, so they share one geometry. Each extent is the file size
// or SizeOfImage, widened to the furthest span end in that space, so spans past the file or image
// stay on the scale. For example, width 800 gives columns (800 - 48) / 2 = 376 wide: disk at x 16,
// memory at x 408.
std::array<Column, 2> Columns(const FileLayout& layout, int width, int height) {
  std::array<Column, 2> columns{};
  const int columnWidth = std::max(2, (width - 3 * kMargin) / 2);
  const int columnHeight = std::max(1, height - kTop - kLegend - 8);
  for (int c = 0; c < 2; ++c) {
    const AddressSpace space = c == 0 ? AddressSpace::Disk : AddressSpace::Memory;
    uint64_t extent = c == 0 ? layout.fileSize : layout.imageSize;
    for (const LayoutSpan& span : layout.spans)
      if (span.space == space) extent = std::max(extent, span.end);
    columns[static_cast<size_t>(c)] = {space, kMargin + c * (columnWidth + kMargin), columnWidth, kTop, columnHeight,
                                       extent};
  }
  return columns;
}

Shape Rect(int x, int y, int w, int h, Rgb fill, bool outlined) {
  Shape s;
  s.kind = ShapeKind::Rect;
  s.x = x, s.y = y, s.w = w, s.h = h, s.fill = fill, s.stroke = kBorderColour, s.outlined = outlined;
  return s;
}

Shape Text(int x, int y, std::u16string text, Rgb colour = kTextColour) {
  Shape s;
  s.kind = ShapeKind::Text;
  s.x = x, s.y = y, s.stroke = colour, s.text = std::move(text);
  return s;
}

struct SpanBox {
  int x, y, w, h;
};

SpanBox BoxOf(const Column& column, const LayoutSpan& span) {
  const int y0 = column.YOf(span.start);
  // Every span gets at least one pixel of height, so a span too small for the scale shows as a
  // line instead of vanishing.
  const int y1 = std::max(y0 + 1, column.YOf(span.end));
  if (span.kind == SpanKind::Directory) return {column.DirectoryX(), y0, column.DirectoryWidth(), y1 - y0};
  return {column.x, y0, column.BodyWidth(), y1 - y0};
}

void AddColumn(Picture& p, const FileLayout& layout, const Column& column) {
  const std::u16string heading = column.space == AddressSpace::Disk ? u"On disk (file offsets, 0x" : u"In memory (RVAs, 0x";
  p.shapes.push_back(Text(column.x, kTop - 22, heading + HexMin(column.extent) + u" bytes)"));
  p.shapes.push_back(Text(column.x, kTop - 6, u"0"));
  p.shapes.push_back(Rect(column.x, column.top, column.width, column.height, 0xFAFAFA, true));
  size_t drawn = 0;
  for (const LayoutSpan& span : layout.spans) {
    if (span.space != column.space || drawn >= kMaxSpansPerColumn) continue;
    const SpanBox box = BoxOf(column, span);
    // Only boxes at least 3 pixels tall are outlined; a thinner one would be nothing but border.
    p.shapes.push_back(Rect(box.x, box.y, box.w, box.h, FillOf(span), box.h >= 3));
    // Spans without a name, such as headers, overlay and gaps, are labelled with their kind's
    // text.
    const std::u16string& label = span.name.empty() ? std::u16string(SpanKindText(span.kind)) : span.name;
    // A label is drawn only if the box is kLabelHeight tall and the estimated text width plus 4
    // pixels of padding fits. The baseline sits at most kLabelHeight - 1 below the box top.
    if (box.h >= kLabelHeight && static_cast<int>(label.size()) * kCharWidth + 4 <= box.w)
      p.shapes.push_back(Text(box.x + 3, box.y + std::min(box.h - 2, kLabelHeight - 1), label));
    ++drawn;
  }
  p.shapes.push_back(Text(column.x, column.top + column.height + 14, u"0x" + HexMin(column.extent)));
}

// Entries run left to right in one row, each advancing x by its swatch, its estimated text width
// and the spacing. There is no wrapping, so in a narrow picture later entries fall past its width.
void AddLegend(Picture& p, int height) {
  int x = kMargin;
  const int y = height - kLegend + 8;
  const auto entry = [&](std::u16string_view text, Rgb fill) {
    p.shapes.push_back(Rect(x, y, 12, 12, fill, true));
    p.shapes.push_back(Text(x + 16, y + 11, std::u16string(text)));
    x += 16 + static_cast<int>(text.size()) * kCharWidth + 14;
  };
  for (const auto& style : kKindColours) entry(SpanKindText(style.kind), style.fill);
  entry(u"Overlap or out of bounds", kProblemColour);
}

}  // namespace

Picture FileMapPicture(const FileLayout& layout, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.title = u"File map";
  p.shapes.push_back(Rect(0, 0, width, height, 0xFFFFFF, false));
  // Without PE headers the picture holds only the background and a message.
  if (!layout.pe) {
    p.shapes.push_back(Text(kMargin, kTop, u"No PE headers: nothing to map"));
    return p;
  }
  for (const Column& column : Columns(layout, width, height)) AddColumn(p, layout, column);
  AddLegend(p, height);
  return p;
}

// Rebuilds the same columns and boxes as FileMapPicture, so width and height must be those the
// picture was drawn at. Where boxes overlap, the span with the smallest size wins. Since only a
// strictly smaller size replaces the choice, ties keep the lowest index into layout.spans.
std::optional<size_t> FileMapSpanAt(const FileLayout& layout, int width, int height, int x, int y) {
  if (!layout.pe) return std::nullopt;
  std::optional<size_t> best;
  for (const Column& column : Columns(layout, width, height)) {
    if (x < column.x || x >= column.x + column.width) continue;
    for (size_t i = 0; i < layout.spans.size(); ++i) {
      const LayoutSpan& span = layout.spans[i];
      if (span.space != column.space) continue;
      const SpanBox box = BoxOf(column, span);
      if (x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h) continue;
      if (!best || span.Size() < layout.spans[*best].Size()) best = i;
    }
  }
  return best;
}

}  // namespace torv
