// The edit history: sequences of cell edits, typed and written hex bytes,
// undo, redo and saves, each checked after every action against a reference
// that keeps the whole image of every state.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "hexedit/portable/hex_model.h"
#include "tests/support/pe_builder.h"

namespace torv {
namespace {

using test::Bytes;
using test::PeBuilder;
using test::SectionSpec;

constexpr uint64_t kNt = 0xF8;
constexpr uint64_t kEntryPoint = kNt + 0x28;
constexpr uint64_t kTimeDateStamp = kNt + 8;
constexpr uint64_t kSectionTable = kNt + 0x18 + 0xE0;
// Column of the upper list that holds a field's value; column 1 holds the row's first text, which
// IndexOfRow matches, and the section-name edit writes there.
constexpr size_t kValue = 2;

// A PE32 whose NT headers sit at kNt, so the fixed offsets above point at the named fields, with
// one .text section of 0x200 bytes whose data lies past the offsets 0x300 and 0x310 typed into
// below.
Bytes Executable() {
  SectionSpec text{".text"};
  text.data = Bytes(0x200, 0xC3);
  return PeBuilder::Pe32().Lfanew(static_cast<uint32_t>(kNt)).AddSection(text).Build();
}

// The history is replaced after LoadDocument, so the limits given here are the ones in force for
// the whole sequence; the default limits are the normal bounds.
Document Loaded(const Bytes& bytes, EditHistory::Limits limits = {}) {
  Document doc;
  LoadDocument(doc, u"C:\\x.exe", bytes);
  doc.history = EditHistory(limits);
  return doc;
}

// Indx of the upper row whose first text is `first`, or -1.
int32_t IndexOfRow(const Document& doc, std::u16string_view first) {
  // Rows are walked in store order and the store's own index is returned, not the row's position;
  // CellOf turns it back into a position with PositionOfIndex.
  const RowStore& store = doc.upper.Store();
  for (size_t row = 0; row < store.RowCount(); ++row)
    if (store.Text(row, 1) == first) return store.Index(row);
  // Callers assert the index is not negative before writing, or, through CellOf, get an empty
  // text.
  return -1;
}

// A negative position, as for a row not shown, gives an empty string instead of reading a cell.
std::u16string CellOf(const Document& doc, std::u16string_view first, size_t column) {
  const int64_t position = doc.upper.PositionOfIndex(IndexOfRow(doc, first));
  return position < 0 ? u"" : doc.upper.CellText(static_cast<size_t>(position), column);
}

enum class Op { Cell, Type, Write, Undo, Redo, Save };
// What the action is expected to do to the history.
enum class Expect { Step, Merge, Unchanged, Emptied, Nothing };
// All bits set, so it cannot be a real offset; a Type action with it skips JumpTo and types on
// from the reference's caret.
inline constexpr uint64_t kKeepCaret = ~0ull;

// One record for every operation; each operation reads only the fields its comments name and
// leaves the rest at their defaults.
struct Action {
  Op op;
  // For Undo and Redo, Step means a state must be applied and Nothing means none may be; Save
  // ignores it.
  Expect expect = Expect::Nothing;
  std::u16string node, row, text;  // Cell: node label, row's first text, typed text
  size_t column = kValue;
  uint64_t offset = 0;             // Cell, Write: where; Type: where (kKeepCaret: go on typing)
  Bytes bytes;                     // Cell: the bytes the edit leaves; Write: the bytes written
  std::string digits;              // Type: an even count, starting on a high nibble
  uint64_t timeMs = 0;             // Type: first digit; the others follow 100 ms apart
};

// Cell edits default to a new step in the value column; the bytes are what the edit leaves at
// `offset`, e.g. "1234" into a 32-bit field leaves 34 12 00 00.
Action Cell(std::u16string node, std::u16string row, std::u16string text, uint64_t offset, Bytes bytes,
            Expect expect = Expect::Step, size_t column = kValue) {
  Action a{Op::Cell, expect};
  a.node = std::move(node), a.row = std::move(row), a.text = std::move(text), a.column = column;
  a.offset = offset, a.bytes = std::move(bytes);
  return a;
}
// The expectation has no default, since whether typing merges depends on the times and the caret
// the sequence sets up.
Action Type(uint64_t offset, std::string digits, uint64_t timeMs, Expect expect) {
  Action a{Op::Type, expect};
  a.offset = offset, a.digits = std::move(digits), a.timeMs = timeMs;
  return a;
}
Action Write(uint64_t offset, Bytes bytes, Expect expect = Expect::Step) {
  Action a{Op::Write, expect};
  a.offset = offset, a.bytes = std::move(bytes);
  return a;
}
Action Undo(Expect expect = Expect::Step) { return Action{Op::Undo, expect}; }
Action Redo(Expect expect = Expect::Step) { return Action{Op::Redo, expect}; }
Action Save() { return Action{Op::Save, Expect::Nothing}; }

// The model: every state's whole image, the data each step keeps, the
// position of the current state and of the saved one (-1: no longer reachable).
struct Reference {
  struct State {
    Bytes image;
    uint64_t offset = 0, length = 0;  // the step that led here (length 0 for the first)
  };
  std::vector<State> states;
  size_t position = 0;
  // 0 at the start: the loaded file is the saved state.
  int64_t saved = 0;
  uint64_t caret = 0;  // the hex editor's caret, as a file offset
  EditHistory::Limits limits;

  const Bytes& Image() const { return states[position].image; }
  // Each step holds its range's bytes both before and after, hence twice its length; the first
  // state has length 0. Two 4-byte cell edits hold 16 bytes, as the byte-bound sequence counts.
  uint64_t Data() const {
    uint64_t sum = 0;
    for (const State& s : states) sum += 2 * s.length;
    return sum;
  }
  // The states past the current one are cut first, so a new step always clears what could be
  // redone.
  void Step(Bytes image, uint64_t offset, uint64_t length) {
    states.resize(position + 1);
    // A saved state past the current one was in the cut part and can never be reached again.
    if (saved > static_cast<int64_t>(position)) saved = -1;
    states.push_back({std::move(image), offset, length});
    ++position;
    // With a bound of 20, an 11-byte write needs 22: the edit stays done, but its image becomes
    // the only state and nothing can be undone.
    if (2 * length > limits.maxBytes) {  // kept as the only state: nothing to undo
      states.erase(states.begin(), states.end() - 1);
      states[0].length = 0;
      position = 0;
      saved = -1;
      return;
    }
    // Oldest states go until both bounds hold. Bound 20: steps of 8, 8 and then 6 bytes need 22,
    // so the first goes and 14 remain; an 8-byte typing step then makes 22 again and the second
    // goes. Each new oldest state gets length 0, as no step leads to it any more.
    while (position > 0 && (position > limits.maxSteps || Data() > limits.maxBytes)) {
      states.erase(states.begin());
      states[0].length = 0;
      --position;
      // When the dropped oldest state was the saved one (0) or it was already lost (-1), it stays
      // lost; otherwise its position shifts down by one.
      saved = saved <= 0 ? -1 : saved - 1;
    }
  }
  // Widens the current step to cover both ranges: a step at 0x300 of length 2 merged with 0x302 of
  // length 1 gives end 0x303, offset 0x300, length 3. The state count and the position stay as
  // they were.
  void Merge(Bytes image, uint64_t offset, uint64_t length) {
    State& s = states[position];
    const uint64_t end = std::max(s.offset + s.length, offset + length);
    s.offset = std::min(s.offset, offset);
    s.length = end - s.offset;
    s.image = std::move(image);
    // The saved state's bytes have changed, so no reachable state matches the file on disk.
    if (saved == static_cast<int64_t>(position)) saved = -1;
  }
};

// Works on its own copy of the image and overwrites `bytes.size()` bytes at `offset`.
Bytes Patched(Bytes image, uint64_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
  return image;
}

// Reads two hex digits per byte, e.g. "4142" gives 41 42; a lone last digit is dropped.
Bytes FromDigits(const std::string& digits) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

struct Sequence {
  const char* name;
  EditHistory::Limits limits;
  std::vector<Action> actions;
};

void RunSequence(const Sequence& sequence) {
  SCOPED_TRACE(sequence.name);
  const Bytes original = Executable();
  Document doc = Loaded(original, sequence.limits);
  // The hex model edits the document's image with its caret at 0, and records into the same
  // history as the cell edits, so typing and cell edits share one undo order.
  hex::HexModel hexModel(&doc.image, 0);
  hexModel.SetViewSize(hex::kRowCells, 30);
  hexModel.SetHistory(&doc.history);
  // State 0 is the loaded file, with no step behind it.
  Reference ref;
  ref.states.push_back({original});
  ref.limits = sequence.limits;

  for (size_t i = 0; i < sequence.actions.size(); ++i) {
    const Action& a = sequence.actions[i];
    SCOPED_TRACE("action " + std::to_string(i));
    switch (a.op) {
      case Op::Cell: {
        // The node is selected first so the upper list holds its rows when IndexOfRow looks for
        // the field.
        SelectNode(doc, FindNode(doc, a.node));
        const int32_t index = IndexOfRow(doc, a.row);
        ASSERT_GE(index, 0);
        RecordOutcome outcome{};
        ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, index, a.column, a.text, &outcome));
        // The expected image comes from the reference, not from the document, so a wrong write
        // shows up in the image check below.
        const Bytes next = Patched(ref.Image(), a.offset, a.bytes);
        // Writing the bytes already there records nothing, so the reference takes no step either.
        if (a.expect == Expect::Unchanged) {
          EXPECT_EQ(outcome, RecordOutcome::Unchanged);
        } else {
          // An emptied history still goes through the reference's Step, whose oversize branch
          // models it.
          EXPECT_EQ(outcome, a.expect == Expect::Emptied ? RecordOutcome::HistoryEmptied : RecordOutcome::Recorded);
          ref.Step(next, a.offset, a.bytes.size());
        }
        break;
      }
      case Op::Type: {
        // Any offset other than kKeepCaret moves the caret, which ends a typing run; kKeepCaret
        // types on where the last typing stopped.
        if (a.offset != kKeepCaret) {
          hexModel.JumpTo(a.offset);
          ref.caret = a.offset;
        }
        const Bytes typed = FromDigits(a.digits);
        // Digit d is typed 100 ms after digit 0, so "4142" at time 0 spans 0 to 300 ms; every
        // nibble must be written.
        for (size_t d = 0; d < a.digits.size(); ++d)
          ASSERT_TRUE(hexModel.TypeCharacter(static_cast<char16_t>(a.digits[d]), a.timeMs + 100 * d).wrote);
        const Bytes next = Patched(ref.Image(), ref.caret, typed);
        // The sequence states whether the typing merges; the counts and DataBytes checks after the
        // switch show when the history disagrees.
        if (a.expect == Expect::Merge)
          ref.Merge(next, ref.caret, typed.size());
        else
          ref.Step(next, ref.caret, typed.size());
        // Typing two bytes at 0x300 leaves the caret at 0x302, where the next kKeepCaret action
        // goes on.
        ref.caret += typed.size();
        break;
      }
      case Op::Write: {
        // The bytes are copied into `before` before the write, so the record gets the old bytes
        // and the new ones.
        const auto old = doc.image.Bytes(a.offset, a.bytes.size());
        Bytes before(old.begin(), old.end());
        ASSERT_TRUE(doc.image.WriteBytes(a.offset, a.bytes));
        const RecordOutcome outcome = doc.history.Record(a.offset, std::move(before), a.bytes, {});
        EXPECT_EQ(outcome, a.expect == Expect::Emptied ? RecordOutcome::HistoryEmptied : RecordOutcome::Recorded);
        ref.Step(Patched(ref.Image(), a.offset, a.bytes), a.offset, a.bytes.size());
        break;
      }
      case Op::Undo:
      case Op::Redo: {
        const bool undo = a.op == Op::Undo;
        // An undo or redo that applies nothing gives an empty result, and the reference then stays
        // where it is.
        const auto applied = undo ? UndoEdit(doc) : RedoEdit(doc);
        EXPECT_EQ(applied.has_value(), a.expect == Expect::Step);
        if (applied && undo) --ref.position;
        if (applied && !undo) ++ref.position;
        break;
      }
      case Op::Save:
        doc.history.MarkSaved();
        ref.saved = static_cast<int64_t>(ref.position);
        break;
    }
    // After every action the whole file, both counts, the held bytes, the modified flag and both
    // availability flags must match the model.
    const auto now = doc.image.FileBytes();
    ASSERT_EQ(Bytes(now.begin(), now.end()), ref.Image());
    EXPECT_EQ(doc.history.UndoCount(), ref.position);
    EXPECT_EQ(doc.history.RedoCount(), ref.states.size() - 1 - ref.position);
    EXPECT_EQ(doc.history.DataBytes(), ref.Data());
    // Modified holds whenever the current state is not the saved one, including when the saved one
    // is lost (-1).
    EXPECT_EQ(doc.history.Modified(), ref.saved != static_cast<int64_t>(ref.position));
    EXPECT_EQ(doc.history.CanUndo(), ref.position > 0);
    EXPECT_EQ(doc.history.CanRedo(), ref.position + 1 < ref.states.size());
  }
  // Taking back everything that is still held gives the oldest state held.
  while (UndoEdit(doc)) {
  }
  // When steps were dropped, this oldest state is no longer the loaded file.
  const auto now = doc.image.FileBytes();
  EXPECT_EQ(Bytes(now.begin(), now.end()), ref.states.front().image);
}

TEST(EditHistory, SequencesMatchTheReference) {
  const EditHistory::Limits normal;
  const std::vector<Sequence> sequences = {
      {"cell edits of several widths, undone past the start and redone past the end",
       normal,
       {Cell(u"Optional Header", u"AddressOfEntryPoint", u"1234", kEntryPoint, {0x34, 0x12, 0, 0}),
        Cell(u"DOS Header", u"e_cblp", u"ABCDEF", 2, {0xEF, 0xCD}),  // cut to the field's 16 bits
        Cell(u"Section Headers", u".text", u".x", kSectionTable, {'.', 'x', 0}, Expect::Step, 1),
        Cell(u"File Header", u"TimeDateStamp", u"5A5A", kTimeDateStamp, {0x5A, 0x5A, 0, 0}),
        Undo(), Undo(), Undo(), Undo(), Undo(Expect::Nothing), Undo(Expect::Nothing),
        Redo(), Redo(), Redo(), Redo(), Redo(Expect::Nothing)}},
      {"a new edit clears what could be redone",
       normal,
       {Cell(u"Optional Header", u"AddressOfEntryPoint", u"1100", kEntryPoint, {0x00, 0x11, 0, 0}),
        Cell(u"Optional Header", u"AddressOfEntryPoint", u"2000", kEntryPoint, {0x00, 0x20, 0, 0}),
        Undo(), Undo(),
        Write(0x40, {1, 2, 3, 4}),
        Redo(Expect::Nothing), Undo(), Redo(), Redo(Expect::Nothing)}},
      {"typing at adjacent bytes within a second is one step; a pause, a jump, an undo or a redo starts another",
       normal,
       {Type(0x300, "4142", 0, Expect::Step),
        Type(kKeepCaret, "43", 500, Expect::Merge),   // 0x302, 200 ms after the last digit
        Undo(), Redo(),
        Type(kKeepCaret, "44", 800, Expect::Step),    // right after the step, but an undo came between
        Type(kKeepCaret, "45", 2500, Expect::Step),   // a pause of more than a second
        Type(0x310, "46", 2600, Expect::Step),        // the caret jumped
        Type(kKeepCaret, "4748", 2700, Expect::Merge),
        Undo(), Undo(), Undo(), Undo(), Undo(Expect::Nothing),
        Redo(), Redo()}},
      {"the saved state: undo and redo move away from it and back",
       normal,
       {Cell(u"Optional Header", u"AddressOfEntryPoint", u"1234", kEntryPoint, {0x34, 0x12, 0, 0}),
        Save(), Undo(), Redo(),
        Type(0x300, "41", 0, Expect::Step),
        Save(),
        Type(kKeepCaret, "42", 100, Expect::Step),  // a save ends the typing run
        Undo(), Undo(), Save(), Undo(), Redo(),
        Write(0x40, {9}),                           // a new edit after the saved state keeps it reachable
        Undo(), Undo(), Undo(Expect::Nothing)}},
      {"writing the bytes already there is no step",
       normal,
       {Cell(u"Optional Header", u"AddressOfEntryPoint", u"1234", kEntryPoint, {0x34, 0x12, 0, 0}),
        Cell(u"Optional Header", u"AddressOfEntryPoint", u"00001234", kEntryPoint, {0x34, 0x12, 0, 0},
             Expect::Unchanged),
        Undo(), Undo(Expect::Nothing)}},
      {"the step bound drops the oldest step",
       {kHistoryMaxBytes, 3},
       {Write(0x40, {1}), Write(0x41, {2}), Write(0x42, {3}), Write(0x43, {4}), Write(0x44, {5}),
        Undo(), Undo(), Undo(), Undo(Expect::Nothing), Redo(), Write(0x45, {6})}},
      {"the byte bound drops the oldest steps",
       {20, kHistoryMaxSteps},
       {Cell(u"Optional Header", u"AddressOfEntryPoint", u"1", kEntryPoint, {1, 0, 0, 0}),   // 8 bytes held
        Cell(u"File Header", u"TimeDateStamp", u"2", kTimeDateStamp, {2, 0, 0, 0}),          // 16
        Write(0x40, {1, 2, 3}),                                                               // 22: the first goes
        Type(0x300, "41424344", 0, Expect::Step),                                             // 22: the second goes
        Undo(), Undo(), Undo(Expect::Nothing)}},
      {"a step larger than the bound is done and empties the history",
       {20, kHistoryMaxSteps},
       {Write(0x40, {1, 2}),
        Write(0x300, Bytes(11, 0xAA), Expect::Emptied),
        Undo(Expect::Nothing),
        Write(0x44, {7}), Undo(), Undo(Expect::Nothing), Redo()}},
  };
  // Each sequence loads a fresh document, so no history carries over between them.
  for (const Sequence& sequence : sequences) RunSequence(sequence);
}

TEST(EditHistory, StepTextsNameWhatTheyTakeBack) {
  Document doc = Loaded(Executable());
  EXPECT_EQ(doc.history.UndoText(), u"Undo");
  EXPECT_EQ(doc.history.RedoText(), u"Redo");
  SelectNode(doc, FindNode(doc, u"Optional Header"));
  // A cell edit's text names the field, and a section-name edit names the section it renames.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, IndexOfRow(doc, u"AddressOfEntryPoint"), kValue, u"1234"));
  EXPECT_EQ(doc.history.UndoText(), u"Undo edit of AddressOfEntryPoint");
  SelectNode(doc, FindNode(doc, u"Section Headers"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, IndexOfRow(doc, u".text"), 1, u".code"));
  EXPECT_EQ(doc.history.UndoText(), u"Undo edit of Name of .text");

  // The caret starts at 0x400, so the first typing lands there.
  hex::HexModel model(&doc.image, 0x400);
  model.SetViewSize(hex::kRowCells, 30);
  model.SetHistory(&doc.history);
  // Every digit has the same time, so the four bytes merge into one step.
  for (char16_t c : std::u16string(u"01020304")) model.TypeCharacter(c, 10);
  EXPECT_EQ(doc.history.UndoText(), u"Undo 4 bytes at 0x400");
  // The jump ends the run, so the next digit starts a one-byte step.
  model.JumpTo(0x3C);
  model.TypeCharacter(u'1', 20);
  EXPECT_EQ(doc.history.UndoText(), u"Undo 1 byte at 0x3C");
  ASSERT_TRUE(UndoEdit(doc));
  // Undoing moves the step's text to the redo side, and the undo text falls back to the step
  // before it.
  EXPECT_EQ(doc.history.RedoText(), u"Redo 1 byte at 0x3C");
  EXPECT_EQ(doc.history.UndoText(), u"Undo 4 bytes at 0x400");
}

TEST(EditHistory, UndoRefillsTheNodeAndRebuildsTheTreeWhenAHeaderShapesIt) {
  Document doc = Loaded(Executable());
  // The node count of the unedited file, which the last undo must bring back.
  const size_t nodes = doc.tree.Count();
  // A field that does not shape the tree: the node refills, the tree stays.
  SelectNode(doc, FindNode(doc, u"Optional Header"));
  const std::u16string entryText = CellOf(doc, u"AddressOfEntryPoint", kValue);
  ASSERT_NE(entryText, u"1234");
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, IndexOfRow(doc, u"AddressOfEntryPoint"), kValue, u"1234"));
  EXPECT_EQ(CellOf(doc, u"AddressOfEntryPoint", kValue), u"1234");
  const auto entry = UndoEdit(doc);
  ASSERT_TRUE(entry);
  // The entry point shapes nothing, so its undo only refills the selected node.
  EXPECT_FALSE(entry->shapesTree);
  EXPECT_EQ(CellOf(doc, u"AddressOfEntryPoint", kValue), entryText);
  EXPECT_EQ(doc.tree.Node(doc.tree.Selected()).label, u"Optional Header");

  // A data directory: the rebuilt tree gains its node, and loses it on undo.
  SelectNode(doc, FindNode(doc, u"Data Directories"));
  const int32_t debug = IndexOfRow(doc, u"DIRECTORY_ENTRY_DEBUG");
  ASSERT_GE(debug, 0);
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, debug, kValue, u"2000"));
  // The edit alone keeps the old tree; only undo and redo of a shaping step rebuild it, which the
  // redo below does.
  EXPECT_EQ(doc.tree.Find(u"DIRECTORY_ENTRY_DEBUG"), -1);  // an edit alone rebuilds nothing
  ASSERT_TRUE(UndoEdit(doc));
  ASSERT_TRUE(RedoEdit(doc)->shapesTree);
  EXPECT_GE(doc.tree.Find(u"DIRECTORY_ENTRY_DEBUG"), 0);
  // The rebuild keeps the selection on the node that was selected.
  EXPECT_EQ(doc.tree.Node(doc.tree.Selected()).label, u"Data Directories");
  const auto undone = UndoEdit(doc);
  ASSERT_TRUE(undone && undone->shapesTree);
  EXPECT_EQ(doc.tree.Find(u"DIRECTORY_ENTRY_DEBUG"), -1);
  EXPECT_EQ(doc.tree.Count(), nodes);
  EXPECT_EQ(doc.tree.Node(doc.tree.Selected()).label, u"Data Directories");
}

TEST(EditHistory, ShapingFields) {
  const Bytes bytes = Executable();
  const FileImage image{Bytes(bytes)};
  struct Case {
    uint64_t offset, length;
    bool shapes;
  };
  // Ranges in the headers that place or size structures shape the tree; e_cblp, the time stamp,
  // the entry point, the NT signature and file body bytes do not. A range of length 0 shapes
  // nothing, even inside e_lfanew.
  const Case cases[] = {{0, 1, true},          {2, 2, false},          {0x3C, 4, true},       {0x3F, 1, true},
                        {kNt, 4, false},       {kNt + 6, 2, true},     {kNt + 8, 4, false},   {kNt + 0x14, 2, true},
                        {kNt + 0x18, 2, true}, {kEntryPoint, 4, false}, {kNt + 0x34, 4, true}, {kNt + 0x5C, 2, true},
                        {kNt + 0x74, 4, true}, {kNt + 0x80, 8, true},  {kNt + 0x108, 4, false}, {0x300, 16, false},
                        {0x3E, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(ShapesTree(image, c.offset, c.length), c.shapes) << std::hex << c.offset;
}

TEST(EditHistory, DefaultBounds) {
  EditHistory history;
  // One step more than the bound, each at offset i with an after byte of 1 to 200, never the 0 it
  // replaces.
  for (uint32_t i = 0; i <= kHistoryMaxSteps; ++i)
    history.Record(i, {0}, {static_cast<uint8_t>(1 + i % 200)}, {});
  EXPECT_EQ(history.UndoCount(), kHistoryMaxSteps);
  // The oldest step, at offset 0, was dropped to keep the step bound.
  EXPECT_EQ(history.UndoSteps().front().offset, 1u);  // the first step went

  // A fill of 33 MB keeps 66 MB of bytes before and after: more than the bound.
  const size_t fill = 33u << 20;
  // The oversized step is still done, but it empties the history.
  EXPECT_EQ(history.Record(0, std::vector<uint8_t>(fill, 0), std::vector<uint8_t>(fill, 0xFF), {}),
            RecordOutcome::HistoryEmptied);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.DataBytes(), 0u);
  // The saved state cannot be reached any more, so the file stays modified.
  EXPECT_TRUE(history.Modified());
}

TEST(EditHistory, ANewFileStartsAnEmptyHistory) {
  Document doc = Loaded(Executable());
  SelectNode(doc, FindNode(doc, u"Optional Header"));
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, IndexOfRow(doc, u"AddressOfEntryPoint"), kValue, u"1234"));
  EXPECT_TRUE(doc.history.Modified());
  // Loading another file replaces the history, so the edit to the first file leaves nothing to
  // undo.
  LoadDocument(doc, u"C:\\y.exe", Executable());
  EXPECT_FALSE(doc.history.Modified());
  EXPECT_FALSE(doc.history.CanUndo());
  EXPECT_FALSE(UndoEdit(doc));
  // With the modified flag set, the title puts a star before the path.
  EXPECT_EQ(WindowTitle(u"C:\\y.exe", true), u"TORV - *C:\\y.exe");
}

}  // namespace
}  // namespace torv
