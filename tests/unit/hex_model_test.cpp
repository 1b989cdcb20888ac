// The hex editor's rules without a window: row texts, caret moves, nibble
// writes, scrolling, mouse clamping, Goto and re-binding to a new image.
#include <gtest/gtest.h>

#include <numeric>

#include "hexedit/portable/hex_model.h"
#include "tests/support/pe_builder.h"

namespace torv::hex {
namespace {

// Each byte equals its offset plus `first`, cut to 8 bits, so a test can predict any byte from its
// offset, as image.U8(4) == 4 does below.
FileImage ImageOf(size_t size, uint8_t first = 0) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return FileImage(std::move(bytes));
}

// A model over `image` with a client area of 76 x `rows` cells.
HexModel ModelOf(FileImage& image, int rows = 10, uint32_t start = 0) {
  // The model is handed the image's address, so each test keeps its FileImage alive in its own
  // scope for as long as it uses the model.
  HexModel model(&image, start);
  // `start` is the offset the caret starts on: 0x23 puts it on row 2, byte 3, and 0x8000 makes row
  // 0x800 the top row.
  model.SetViewSize(kRowCells, rows);
  return model;
}

TEST(HexRowText, FortyByteFileHasTwoFullRowsThenAPartialOneThenOffsetsOnly) {
  FileImage image = ImageOf(40, 0x41);
  HexModel model = ModelOf(image);
  // RowCount counts only whole 16-byte rows (40 / 16 = 2), yet Row(2) below still renders the 8
  // bytes left over.
  EXPECT_EQ(model.RowCount(), 2u);
  EXPECT_EQ(model.Row(0),
            u"00000000:  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  const std::u16string partial = model.Row(2);
  ASSERT_EQ(partial.size(), static_cast<size_t>(kRowCells));
  EXPECT_EQ(partial, u"00000020:  61 62 63 64 65 66 67 68                          abcdefgh        ");
  // At offset 0x30 the file has ended, so the row keeps its offset followed by 16 blank 3-cell
  // bytes, the two-space gap and 16 blank characters.
  EXPECT_EQ(model.Row(3), u"00000030: " + std::u16string(48, u' ') + u"  " + std::u16string(16, u' '));
}

TEST(HexRowText, OneRuleForCharacters) {
  struct Case {
    uint8_t byte;
    bool shown;
  };
  const Case cases[] = {{0x00, false}, {0x09, false}, {0x1F, false}, {0x20, true},  {0x41, true}, {0x7E, true},
                        {0x7F, false}, {0x80, false}, {0x9F, false}, {0xA0, true},  {0xE9, true}, {0xFF, true}};
  for (const Case& c : cases) EXPECT_EQ(ShowsAsCharacter(c.byte), c.shown) << int{c.byte};
  FileImage image(std::vector<uint8_t>{0x00, 0x7F, 0x80, 0xE9});
  // Hidden bytes print as '.', and a shown byte above 0x7F becomes the UTF-16 unit of the same
  // value, so 0xE9 shows as U+00E9.
  EXPECT_EQ(RowText(image, 0).substr(kCharacterArea, 4), u"...\u00E9");
}

TEST(HexCaret, TypingTwoDigitsWritesTheByteAndMovesToTheNextHighNibble) {
  FileImage image = ImageOf(64);
  HexModel model = ModelOf(image);
  model.PressKey(Key::Down);  // row 1, byte 0
  EXPECT_TRUE(model.TypeCharacter(u'4').wrote);
  // The first digit fills the high nibble and leaves the caret on the same byte's low nibble.
  EXPECT_EQ(model.CaretColumn(), 12);
  const TypedCharacter second = model.TypeCharacter(u'1');
  EXPECT_TRUE(second.wrote);
  // `column` reports the cell that was written, while the caret has already moved on.
  EXPECT_EQ(second.column, 12);
  EXPECT_EQ(image.U8(16), 0x41);
  EXPECT_EQ(model.CaretColumn(), 14);  // over the separator to byte 1's high nibble
  EXPECT_EQ(model.Row(1).substr(kCharacterArea, 1), u"A");
  // Lower-case digits, and the low nibble alone.
  model.PressKey(Key::Right);
  // Right goes from byte 1's high nibble to its low nibble, so 'f' replaces only the low half of
  // 0x11.
  model.TypeCharacter(u'f');
  EXPECT_EQ(image.U8(17), 0x1F);
}

TEST(HexCaret, DigitsWhereNoByteLiesChangeNothing) {
  FileImage image = ImageOf(20);
  const std::vector<uint8_t> before(image.FileBytes().begin(), image.FileBytes().end());
  HexModel model = ModelOf(image);
  model.PressKey(Key::Down);
  model.PressKey(Key::End);  // row 1, byte 15: past the 20-byte file
  EXPECT_FALSE(model.TypeCharacter(u'7').wrote);
  model.MouseDown(kCharacterArea + 2, 0);  // the character area takes no digits
  model.MouseUp(kCharacterArea + 2, 0);
  EXPECT_FALSE(model.TypeCharacter(u'7').wrote);
  // The whole file is compared with the copy taken before, so a stray write anywhere would fail
  // the test.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), image.FileBytes().begin()));
}

TEST(HexCaret, BackspaceFromAHighNibbleGoesToThePreviousLowNibble) {
  FileImage image = ImageOf(64);
  HexModel model = ModelOf(image, 10, 5);
  EXPECT_EQ(model.CaretColumn(), kFirstColumn + 15);
  model.TypeCharacter(u'\b');
  // Backspace steps back over the separator to byte 4's low nibble.
  EXPECT_EQ(model.CaretColumn(), kFirstColumn + 13);
  // Forty presses stop at offset 0's high nibble instead of wrapping, unlike Left.
  for (int i = 0; i < 40; ++i) model.TypeCharacter(u'\b');
  EXPECT_EQ(model.CaretColumn(), kFirstColumn);
  EXPECT_EQ(image.U8(4), 4);  // no data changes
}

TEST(HexCaret, RightAfterTheLastRowWrapsToTheTopAndLeftAtTheStartGoesToTheBottom) {
  FileImage image = ImageOf(0x400);  // rowCount 64
  HexModel model = ModelOf(image, 10);
  // Left at offset 0 wraps to the row after the 64 full rows, with the top row at 64 - 8 = 56 and
  // the caret on visible row 8.
  model.PressKey(Key::Left);
  EXPECT_EQ(model.CaretColumn(), kLastColumn);
  EXPECT_EQ(model.CaretRow(), 8);
  EXPECT_EQ(model.TopRow(), model.MaxTopRow());
  EXPECT_EQ(model.TopRow() + static_cast<uint64_t>(model.CaretRow()), 64u);  // the row after the last full row
  for (int column : {56, 57}) {
    model.JumpTo(0x40F);  // row 64, byte 15's high nibble (cell 56)
    // End moves to byte 15's low nibble, so both nibbles of the last byte are tried.
    if (column == 57) model.PressKey(Key::End);
    EXPECT_EQ(model.CaretColumn(), column);
    model.PressKey(Key::Right);
    EXPECT_EQ(model.TopRow(), 0u);
    EXPECT_EQ(model.CaretRow(), 0);
    EXPECT_EQ(model.CaretColumn(), kFirstColumn);
  }
}

TEST(HexCaret, KeysMoveAndScrollWithinTheRange) {
  FileImage image = ImageOf(0x1000);  // 256 rows
  HexModel model = ModelOf(image, 10);
  EXPECT_TRUE(model.PressKey(Key::Up) == false && model.TopRow() == 0);
  // The first PageDown only carries the caret to visible row 8; the next one scrolls by 9 rows.
  model.PressKey(Key::PageDown);
  EXPECT_EQ(model.CaretRow(), 8);
  EXPECT_TRUE(model.PressKey(Key::PageDown));
  EXPECT_EQ(model.TopRow(), 9u);
  model.PressKey(Key::Down);
  EXPECT_EQ(model.TopRow(), 10u);
  model.PressKey(Key::PageUp);
  EXPECT_EQ(model.CaretRow(), 0);
  model.PressKey(Key::End);
  EXPECT_EQ(model.CaretColumn(), kLastColumn);
  model.PressKey(Key::Home);
  EXPECT_EQ(model.CaretColumn(), kFirstColumn);
  model.Scroll(ScrollRequest::Bottom);
  EXPECT_EQ(model.TopRow(), model.MaxTopRow());
  EXPECT_EQ(model.MaxTopRow(), 256u - 8u);
  // A negative track position clamps to row 0.
  model.Scroll(ScrollRequest::Track, -50);
  EXPECT_EQ(model.TopRow(), 0u);
  // A negative wheel delta scrolls down, and one notch of 120 moves two rows; any positive delta
  // scrolls back up, clamping at row 0.
  model.Wheel(-120);
  EXPECT_EQ(model.TopRow(), 2u);
  model.Wheel(+1);
  EXPECT_EQ(model.TopRow(), 0u);
}

TEST(HexCaret, EnterAndTabNeverLoopAndReturnToTheTopLine) {
  FileImage image = ImageOf(0x100);
  HexModel model = ModelOf(image, 4);
  for (int i = 0; i < 3; ++i) model.TypeCharacter(u'\r');
  EXPECT_EQ(model.CaretRow(), 3);
  // Enter on the bottom row returns to row 0 rather than scrolling.
  model.TypeCharacter(u'\r');
  EXPECT_EQ(model.CaretRow(), 0);
  model.TypeCharacter(u'\t');
  EXPECT_EQ(model.CaretColumn(), kFirstColumn + 12);  // byte 4
  // Four tabs of four bytes leave the row, so the caret wraps to the first byte of the next row.
  for (int i = 0; i < 3; ++i) model.TypeCharacter(u'\t');
  EXPECT_EQ(model.CaretColumn(), kFirstColumn);
  EXPECT_EQ(model.CaretRow(), 1);
  EXPECT_TRUE(model.TypeCharacter(0x1B).beep);
  EXPECT_TRUE(model.TypeCharacter(u'G').openGoto);
}

TEST(HexMouse, CoordinatesOutsideTheWindowAreClampedToTheTextAndTheFile) {
  FileImage image = ImageOf(0x30);  // rows 0..3
  HexModel model = ModelOf(image, 20);
  // Coordinates are cells and are clamped: anything left of or above the text goes to the first
  // byte of row 0.
  model.MouseDown(-400, -7);
  EXPECT_EQ(model.CaretColumn(), kFirstColumn);
  EXPECT_EQ(model.CaretRow(), 0);
  // Far right and below clamp to the last cell and to row 3, the row after the three whole rows,
  // not to row 19 of the view.
  model.MouseMove(1000000, 1000000);
  EXPECT_EQ(model.CaretColumn(), kRowCells - 1);
  EXPECT_EQ(model.CaretRow(), 3);
  model.MouseUp(INT64_MIN / 2, INT64_MAX / 2);
  EXPECT_FALSE(model.Dragging());
  EXPECT_FALSE(model.TypeCharacter(u'1').wrote);  // row 3 holds no byte
  const auto span = model.SelectionCells(1);
  ASSERT_TRUE(span.has_value());
  EXPECT_GE(span->first, kFirstColumn);
  EXPECT_LE(span->first + span->count, kRowCells);
}

TEST(HexMouse, ABackwardDragHighlightsFromTheLowerByte) {
  FileImage image = ImageOf(0x100);
  HexModel model = ModelOf(image, 20);
  EXPECT_FALSE(model.SelectionCells(0).has_value());  // nothing before the first click
  model.MouseDown(kFirstColumn + 3 * 9, 4);
  model.MouseMove(kFirstColumn + 3 * 2, 1);
  model.MouseUp(kFirstColumn + 3 * 2, 1);
  // Every selected row gets the same columns, from byte 2's first cell to byte 9's second: 7 steps
  // of 3 cells plus 2 = 23.
  for (uint64_t row : {1u, 2u, 4u}) {
    const auto span = model.SelectionCells(row);
    ASSERT_TRUE(span.has_value()) << row;
    EXPECT_EQ(span->first, kFirstColumn + 6);
    EXPECT_EQ(span->count, 3 * 7 + 2);
  }
  EXPECT_FALSE(model.SelectionCells(0).has_value());
  EXPECT_FALSE(model.SelectionCells(5).has_value());
  // A click on a separator moves to the next byte.
  model.MouseDown(kFirstColumn + 2, 0);
  EXPECT_EQ(model.CaretColumn(), kFirstColumn + 3);
}

TEST(HexGoto, OffsetsAndRvas) {
  test::PeBuilder builder = test::PeBuilder::Pe32();
  builder.AddSection(test::FilledSection(".text", 0x60000020, 0xCC, 0x800));
  test::Bytes bytes = builder.Build();
  FileImage image(bytes);
  HexModel model = ModelOf(image, 10);
  struct Case {
    std::u16string_view text;
    bool rva;
    std::optional<uint64_t> target;
  };
  // Text is read as hex with or without 0x and after leading spaces; RVA 0x1010 is expected
  // wherever the builder itself maps it.
  const Case cases[] = {
      {u"40", false, 0x40},
      {u"0x3C", false, 0x3C},
      {u"  1f", false, 0x1F},
      {u"zz", false, 0},             // no digits reads as 0
      {u"800", true, 0x800},         // below 0x1000 an RVA is its own offset
      {u"1010", true, builder.RvaToFileOffset(0x1010)},
      {u"FFFFFFFF", false, 0xFFFFFFFFull},
      {u"100000000", false, std::nullopt},  // above 32 bits: refused
      {u"-1", false, std::nullopt},
      {u"", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(model.GotoTarget(c.text, c.rva), c.target) << std::string(c.text.begin(), c.text.end());
  // The mapped offset starts a row, since the caret lands on the first byte column.
  model.JumpTo(builder.RvaToFileOffset(0x1010));
  EXPECT_EQ(model.CaretOffset(), builder.RvaToFileOffset(0x1010));
  EXPECT_EQ(model.CaretColumn(), kFirstColumn);
  // Beyond the file: the last page of the scroll range.
  model.JumpTo(0xFFFFFFFF);
  EXPECT_EQ(model.TopRow(), model.MaxTopRow());
}

TEST(HexModel, StatusText) {
  FileImage image = ImageOf(0x100);
  HexModel model = ModelOf(image, 10, 0x23);
  // Offset 0x23 = 2 * 16 + 3, so X is 3 and Y is 2.
  EXPECT_EQ(model.StatusText(), u"X:00000003 - Y:00000002, Offset=0x23");
}

TEST(HexModel, RebindingToASmallerOrEmptyImageClampsEverything) {
  FileImage image = ImageOf(0x10000);
  HexModel model = ModelOf(image, 10, 0x8000);
  EXPECT_EQ(model.TopRow(), 0x800u);
  // The same object now holds 32 bytes; Bind makes the model re-read it and clamp its rows and
  // caret.
  image = ImageOf(0x20);
  model.Bind(&image);
  EXPECT_EQ(model.RowCount(), 2u);
  EXPECT_LE(model.TopRow(), model.MaxTopRow());
  EXPECT_LE(model.TopRow() + static_cast<uint64_t>(model.CaretRow()), 2u);
  // Range-for over the literal also visits its terminating u'\0'; the digits are typed wherever
  // the clamp left the caret.
  for (char16_t c : u"0123456789ABCDEF") model.TypeCharacter(c);
  FileImage empty;
  model.Bind(&empty);
  EXPECT_EQ(model.RowCount(), 0u);
  EXPECT_FALSE(model.TypeCharacter(u'5').wrote);
  // Even with no rows, Row(0) still renders its offset.
  EXPECT_EQ(model.Row(0).substr(0, 10), u"00000000: ");
}

}  // namespace
}  // namespace torv::hex
