// A picture as an SVG document: plain text written directly.
#include <array>
#include <cstdio>

#include "document/text.h"
#include "pictures/picture.h"

namespace torv {

namespace {

// Prints the low 24 bits as six upper-case hex digits after '#': 0x00FF8000 gives "#FF8000". Eight
// characters hold '#', the six digits and the terminator.
std::string Colour(Rgb rgb) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text.data();
}

// Escapes byte by byte after conversion to UTF-8; bytes of multi-byte sequences are 0x80 or above
// and pass unchanged. Attribute values are written in double quotes, so '"' is escaped as well.
std::string Escaped(std::u16string_view text) {
  std::string out;
  for (const char c : Utf16ToUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

// Any other anchor value is written as "start".
const char* AnchorText(TextAnchor anchor) {
  switch (anchor) {
    case TextAnchor::Middle: return "middle";
    case TextAnchor::End: return "end";
    default: return "start";
  }
}

// A line's w and h are offsets from its start: x 10, w 5 gives x2 15. Text takes its colour from
// the stroke field, and a rectangle gets a stroke only when outlined.
void WriteShape(std::string& out, const Shape& s) {
  const auto n = [](int v) { return std::to_string(v); };
  switch (s.kind) {
    case ShapeKind::Rect:
      out += "<rect x=\"" + n(s.x) + "\" y=\"" + n(s.y) + "\" width=\"" + n(s.w) + "\" height=\"" + n(s.h) +
             "\" fill=\"" + Colour(s.fill) + "\"";
      if (s.outlined) out += " stroke=\"" + Colour(s.stroke) + "\" stroke-width=\"1\"";
      out += "/>\n";
      return;
    case ShapeKind::Line:
      out += "<line x1=\"" + n(s.x) + "\" y1=\"" + n(s.y) + "\" x2=\"" + n(s.x + s.w) + "\" y2=\"" + n(s.y + s.h) +
             "\" stroke=\"" + Colour(s.stroke) + "\" stroke-width=\"1\"";
      // Dashes of 6 units with gaps of 4.
      if (s.dashed) out += " stroke-dasharray=\"6 4\"";
      out += "/>\n";
      return;
    case ShapeKind::Text:
      out += "<text x=\"" + n(s.x) + "\" y=\"" + n(s.y) + "\" fill=\"" + Colour(s.stroke) + "\" text-anchor=\"" +
             AnchorText(s.anchor) + "\">" + Escaped(s.text) + "</text>\n";
      return;
  }
}

}  // namespace

// The viewBox matches width and height, so shape coordinates are pixels. Shapes are written in
// vector order, so later ones are painted over earlier ones.
std::string PictureSvg(const Picture& picture) {
  const std::string w = std::to_string(picture.width), h = std::to_string(picture.height);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
                    "\" font-family=\"Segoe UI, sans-serif\" font-size=\"11\">\n<title>" + Escaped(picture.title) +
                    "</title>\n";
  for (const Shape& shape : picture.shapes) WriteShape(out, shape);
  out += "</svg>\n";
  return out;
}

}  // namespace torv
