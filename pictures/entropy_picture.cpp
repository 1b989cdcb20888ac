// The entropy graph as shapes.
#include <algorithm>

#include "document/text.h"
#include "pictures/picture.h"

namespace torv {

namespace {

// Pixel margins around the plot: the left one holds the entropy labels, the top one the title, the
// bottom one the offset labels and axis caption.
constexpr int kLeft = 44, kRight = 12, kTop = 28, kBottom = 34;
constexpr int kCharWidth = 7;  // a label is drawn only where it has room at about this width
// Caps the shaded rectangles (and their labels) for files with very many sections.
constexpr size_t kMaxShadedSpans = 512;
constexpr Rgb kGridColour = 0xD8D8D8;
constexpr Rgb kGuideColour = 0xE08A00;
constexpr Rgb kTextColour = 0x282828;
constexpr Rgb kOverlayColour = 0xE6E6E6;
constexpr Rgb kCertificateColour = 0xEBD9F5;
constexpr Rgb kSectionShades[2] = {0xE3ECF7, 0xE9F2DF};
constexpr Rgb kProblemShade = 0xF6D5D3;

struct Frame {
  int width, height, plotW, plotH;
  uint64_t fileSize;
  // Linear map onto the plot width, clamped at the file end; e.g. fileSize 0x1000, plotW 400,
  // offset 0x800 gives 44 + 200 = 244. An empty file puts everything at the left edge.
  int XOf(uint64_t offset) const {
    if (fileSize == 0) return kLeft;
    const uint64_t clamped = std::min(offset, fileSize);
    return kLeft + static_cast<int>(clamped * static_cast<uint64_t>(plotW) / fileSize);
  }
  // Entropy 0 lies on the bottom edge and 8 on the top, rounded to the nearest pixel; e.g. plotH
  // 200 and entropy 7 give 28 + 200 - 175 = 53.
  int YOf(double entropy) const { return kTop + plotH - static_cast<int>(entropy / 8.0 * plotH + 0.5); }
};

Frame MakeFrame(uint64_t fileSize, int width, int height) {
  // The plot keeps at least one pixel each way, so XOf's scale and AddBars' column vector never
  // get a zero size.
  Frame f{width, height, std::max(1, width - kLeft - kRight), std::max(1, height - kTop - kBottom), fileSize};
  return f;
}

Shape Rect(int x, int y, int w, int h, Rgb fill) {
  Shape s;
  s.kind = ShapeKind::Rect;
  s.x = x, s.y = y, s.w = w, s.h = h, s.fill = fill;
  return s;
}

Shape Line(int x, int y, int dx, int dy, Rgb colour, bool dashed = false) {
  Shape s;
  s.kind = ShapeKind::Line;
  s.x = x, s.y = y, s.w = dx, s.h = dy, s.stroke = colour, s.dashed = dashed;
  return s;
}

Shape Text(int x, int y, std::u16string text, TextAnchor anchor = TextAnchor::Start, Rgb colour = kTextColour) {
  Shape s;
  s.kind = ShapeKind::Text;
  s.x = x, s.y = y, s.stroke = colour, s.anchor = anchor, s.text = std::move(text);
  return s;
}

// Rough width test; e.g. ".text" needs 5 * 7 + 4 = 39 pixels.
bool Fits(const std::u16string& label, int pixels) { return static_cast<int>(label.size()) * kCharWidth + 4 <= pixels; }

void AddSpanShades(Picture& p, const Frame& f, const FileLayout& layout) {
  size_t shaded = 0, alternate = 0;
  for (const LayoutSpan& span : layout.spans) {
    if (span.space != AddressSpace::Disk || shaded >= kMaxShadedSpans) continue;
    const bool certificate = span.kind == SpanKind::Directory && span.name == u"SECURITY";
    if (span.kind != SpanKind::Section && span.kind != SpanKind::Overlay && !certificate) continue;
    // A span narrower than a pixel still gets one column.
    const int x0 = f.XOf(span.start), x1 = std::max(x0 + 1, f.XOf(span.end));
    // Only sections advance the alternation, so consecutive sections swap the two shades and an
    // overlay or certificate between them does not shift it.
    Rgb fill = kSectionShades[alternate % 2];
    std::u16string label = span.name;
    if (span.kind == SpanKind::Section) ++alternate;
    if (span.kind == SpanKind::Overlay) fill = kOverlayColour;
    if (certificate) fill = kCertificateColour, label = u"Certificate table";
    // A span with a problem is shaded as one whatever its kind.
    if (!span.problem.empty()) fill = kProblemShade;
    p.shapes.push_back(Rect(x0, kTop, x1 - x0, f.plotH, fill));
    // The certificate label sits lower so that it does not collide with a section label starting
    // at the same x.
    const int labelY = certificate ? kTop + 24 : kTop + 12;
    if (Fits(label, x1 - x0)) p.shapes.push_back(Text(x0 + 2, labelY, std::move(label)));
    ++shaded;
  }
}

void AddGrid(Picture& p, const Frame& f) {
  // Grid lines at 2, 4, 6 and 8; none at 0, where AddAxes draws the x axis, though all five values
  // get a label.
  for (int e = 0; e <= 8; e += 2) {
    const int y = f.YOf(e);
    if (e > 0) p.shapes.push_back(Line(kLeft, y, f.plotW, 0, kGridColour));
    p.shapes.push_back(Text(kLeft - 6, y + 4, Dec(e), TextAnchor::End));
  }
  p.shapes.push_back(Line(kLeft, f.YOf(kEntropyGuide), f.plotW, 0, kGuideColour, true));
  p.shapes.push_back(Text(kLeft + f.plotW - 2, f.YOf(kEntropyGuide) - 3, u"7.0", TextAnchor::End, kGuideColour));
}

// One bar per pixel column at the highest entropy of the blocks drawn there;
// neighbouring columns of one height and colour become one rectangle.
void AddBars(Picture& p, const Frame& f, const EntropyProfile& profile) {
  // -1 marks a pixel column no block reaches; EntropyBlockColumns returns absolute x values, hence
  // the kLeft offset.
  std::vector<double> column(static_cast<size_t>(f.plotW), -1.0);
  for (size_t i = 0; i < profile.blocks.size(); ++i) {
    const auto [first, last] = EntropyBlockColumns(profile, f.width, i);
    for (int x = first; x <= last; ++x) {
      double& top = column[static_cast<size_t>(x - kLeft)];
      top = std::max(top, profile.blocks[i].entropy);
    }
  }
  // Run-length pass: run is the first column of the current run, and x == plotW flushes the last
  // run. E.g. columns {3, 3, 5}: x = 2 emits a rectangle of width 2 at 0, x = 3 one of width 1 at
  // 2.
  int run = 0;
  for (int x = 1; x <= f.plotW; ++x) {
    const double value = column[static_cast<size_t>(run)];
    if (x < f.plotW && column[static_cast<size_t>(x)] == value) continue;
    // Empty columns (-1) start a run like any value but draw nothing.
    if (value >= 0) {
      const int y = f.YOf(value);
      const Rgb colour = IsHighEntropy(value) ? kHighEntropyColour : kEntropyColour;
      p.shapes.push_back(Rect(kLeft + run, y, x - run, kTop + f.plotH - y, colour));
    }
    run = x;
  }
}

void AddAxes(Picture& p, const Frame& f) {
  p.shapes.push_back(Line(kLeft, kTop, 0, f.plotH, kTextColour));
  p.shapes.push_back(Line(kLeft, kTop + f.plotH, f.plotW, 0, kTextColour));
  for (int quarter = 0; quarter <= 4; ++quarter) {
    // Quarter offsets; e.g. fileSize 0x1000 gives 0, 0x400, 0x800, 0xC00 and 0x1000.
    const uint64_t offset = f.fileSize * static_cast<uint64_t>(quarter) / 4;
    const int x = f.XOf(offset);
    p.shapes.push_back(Line(x, kTop + f.plotH, 0, 4, kTextColour));
    // The first label starts and the last ends at its tick, so neither runs past the plot's ends.
    const TextAnchor anchor = quarter == 0 ? TextAnchor::Start : quarter == 4 ? TextAnchor::End : TextAnchor::Middle;
    p.shapes.push_back(Text(x, kTop + f.plotH + 16, u"0x" + HexMin(offset), anchor));
  }
  p.shapes.push_back(Text(kLeft + f.plotW / 2, f.height - 4, u"file offset", TextAnchor::Middle));
}

}  // namespace

// The frame height does not enter XOf, so any height gives the same columns. A block narrower than
// a pixel still gets one column, and both ends are clamped to the last plot column.
std::pair<int, int> EntropyBlockColumns(const EntropyProfile& profile, int width, size_t index) {
  const Frame f = MakeFrame(profile.fileSize, width, 100);
  const EntropyBlock& block = profile.blocks[index];
  const int first = std::min(f.XOf(block.offset), kLeft + f.plotW - 1);
  const int last = std::max(first, std::min(f.XOf(block.offset + block.size) - 1, kLeft + f.plotW - 1));
  return {first, last};
}

// Inverse of the column map: pixel to offset, then offset to block; e.g. fileSize 0x10000, plotW
// 256, x = kLeft + 128 gives offset 0x8000 and, with 256-byte blocks, block 128. Clamped to the
// last block.
std::optional<size_t> EntropyBlockAt(const EntropyProfile& profile, int width, int x) {
  const Frame f = MakeFrame(profile.fileSize, width, 100);
  if (profile.blocks.empty() || x < kLeft || x >= kLeft + f.plotW) return std::nullopt;
  const uint64_t offset = static_cast<uint64_t>(x - kLeft) * profile.fileSize / static_cast<uint64_t>(f.plotW);
  return static_cast<size_t>(std::min<uint64_t>(offset / profile.blockSize, profile.blocks.size() - 1));
}

// Appends the background and title first, then shades, grid, bars and axes, in that order within
// p.shapes.
Picture EntropyPicture(const EntropyProfile& profile, const FileLayout& layout, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.title = u"Entropy";
  const Frame f = MakeFrame(profile.fileSize, width, height);
  p.shapes.push_back(Rect(0, 0, width, height, 0xFFFFFF));
  p.shapes.push_back(Text(kLeft, 18,
                          u"Entropy per block of 0x" + HexMin(profile.blockSize) + u" bytes (" +
                              DecU(profile.blocks.size()) + u" blocks)"));
  AddSpanShades(p, f, layout);
  AddGrid(p, f);
  AddBars(p, f, profile);
  AddAxes(p, f);
  return p;
}

}  // namespace torv
