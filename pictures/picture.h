// A drawn picture as a list of shapes in pixel coordinates: what the
// window's picture pane paints with GDI and what torv-cli writes as SVG, so
// both show the same thing. The builders here decide every position; the
// painters only draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"

namespace torv {

using Rgb = uint32_t;  // 0xRRGGBB

enum class ShapeKind : uint8_t { Rect, Line, Text };
enum class TextAnchor : uint8_t { Start, Middle, End };

struct Shape {
  ShapeKind kind = ShapeKind::Rect;
  int x = 0, y = 0;  // Rect: top left; Line: first end; Text: baseline start
  int w = 0, h = 0;  // Rect: size; Line: the other end is (x + w, y + h)
  Rgb fill = 0xFFFFFF;
  Rgb stroke = 0;          // Rect: outline colour; Line and Text: colour
  bool outlined = false;   // Rect: draw the outline
  bool dashed = false;     // Line
  TextAnchor anchor = TextAnchor::Start;
  std::u16string text;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::u16string title;
  std::vector<Shape> shapes;
};

inline constexpr Rgb kHighEntropyColour = 0xC9302C;
inline constexpr Rgb kEntropyColour = 0x2F6DB5;
inline constexpr Rgb kProblemColour = 0xE0453A;

// The entropy graph: entropy 0..8 over the file offset, the sections shaded
// and labelled, overlay and certificate table marked, a dashed line at 7.0,
// blocks at or above 7.2 in red.
Picture EntropyPicture(const EntropyProfile& profile, const FileLayout& layout, int width, int height);
// The block under pixel column x of an entropy picture of that width.
std::optional<size_t> EntropyBlockAt(const EntropyProfile& profile, int width, int x);
// The pixel column range [first, last] where block `index` is drawn.
std::pair<int, int> EntropyBlockColumns(const EntropyProfile& profile, int width, size_t index);

// The file map: the disk spans beside the memory spans, each column to
// scale, with a legend.
Picture FileMapPicture(const FileLayout& layout, int width, int height);
// The span drawn under the point (x, y) of a file map of that size.
std::optional<size_t> FileMapSpanAt(const FileLayout& layout, int width, int height, int x, int y);

// The picture as a stand-alone SVG document (UTF-8).
std::string PictureSvg(const Picture& picture);

}  // namespace torv
