// torv-cli's buffered writer: the same bytes as encoding each text on its
// own, whatever the texts hold and wherever the buffer is handed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/output_writer.h"
#include "document/text.h"

namespace torv {
namespace {

// What the writer must give, built the plain way: UTF-8 of the whole text,
// then the escapes or replacements byte by byte.
std::string ReferenceJson(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf16ToUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ReferencePrintable(std::u16string_view text) {
  std::u16string clean(text);
  for (auto& c : clean)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = u'\xFFFD';
  return Utf16ToUtf8(clean);
}

const std::vector<std::u16string> kTexts = {
    u"",
    u"plain ASCII",
    u"quote \" and backslash \\ and tab\t and line\r\n",
    std::u16string(u"NUL \0 BEL \a ESC \x1b DEL \x7f C1 \x85", 22),
    u"Latin-1 \u00e9, CJK \u4e2d, astral \U0001F600",
    std::u16string(u"lone high \xD800 x, lone low \xDC00 x, at end \xD800"),
};

TEST(OutputWriter, EncodesLikeTheTextsOneByOne) {
  for (const auto& text : kTexts) {
    std::string json, printable;
    size_t points = 0;
    {
      cli::OutputWriter out([&](std::string_view piece) { json.append(piece); });
      out.PutJsonString(text);
    }
    {
      cli::OutputWriter out([&](std::string_view piece) { printable.append(piece); });
      points = out.PutPrintable(text);
    }
    EXPECT_EQ(json, ReferenceJson(text)) << Utf16ToUtf8(text);
    EXPECT_EQ(printable, ReferencePrintable(text)) << Utf16ToUtf8(text);
    EXPECT_EQ(points, cli::CodePoints(text)) << Utf16ToUtf8(text);
  }
}

TEST(OutputWriter, ManyRowsPassTheSinkWholeAndInOrder) {
  // Far more than one buffer's worth, with lines that straddle its size.
  std::string expected, written;
  size_t pieces = 0;
  {
    cli::OutputWriter out([&](std::string_view piece) {
      written.append(piece);
      ++pieces;
    });
    for (int row = 0; row < 20000; ++row) {
      const std::u16string text = u"row " + Dec(row) + std::u16string(static_cast<size_t>(row % 37), u'x') + u"   ";
      out.FlushIfFull();
      const size_t start = out.Position();
      out.PutDec(-row);
      out.PutSpaces(2);
      out.PutPrintable(text);
      out.TrimBlanksAfter(start);
      out.Put('\n');
      std::string line = std::to_string(-row) + "  " + Utf16ToUtf8(text);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      expected += line + "\n";
    }
  }
  EXPECT_EQ(written, expected);
  EXPECT_GT(pieces, 1u);
}

}  // namespace
}  // namespace torv
