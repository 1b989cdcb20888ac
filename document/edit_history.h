// The edit history of one document: every write into the FileImage by the
// cell editor or the hex editor is one step that keeps the bytes before and
// after it (never a copy of the image). Undo writes a step's bytes before,
// redo its bytes after. The history also knows whether the document differs
// from the file as last opened or saved.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/file_image.h"

namespace torv {

inline constexpr uint64_t kHistoryMaxBytes = 64ull << 20;
inline constexpr size_t kHistoryMaxSteps = 10000;
// Typing that follows within this time at an adjacent offset joins the step before.
inline constexpr uint64_t kTypingMergeMs = 1000;
inline constexpr char16_t kHistoryClearedMessage[] = u"The edit is too large to undo: the undo history was emptied";

// How a write came about, for the step's text and for merging.
struct StepInfo {
  std::u16string label;  // "edit of AddressOfEntryPoint"; empty: "N bytes at 0x..."
  bool typing = false;   // a typed digit in the hex editor: may join the step before
  uint64_t timeMs = 0;   // when it was typed (any monotonic millisecond clock)
};

struct EditStep {
  uint64_t offset = 0;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;  // as long as `before`
  StepInfo info;
  uint64_t stateBefore = 0;  // document state the step starts from
  uint64_t stateAfter = 0;   // and leads to
  uint64_t DataBytes() const { return before.size() + after.size(); }
};

enum class RecordOutcome {
  Unchanged,       // the write changed no byte: nothing recorded
  Recorded,        // a new step
  Merged,          // joined the typing step before it
  HistoryEmptied,  // the step alone exceeds the bound: done, but nothing can be undone
};

// What an undo or redo wrote.
struct AppliedStep {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool shapesTree = false;  // a header that the tree is built from changed
};

class EditHistory {
 public:
  struct Limits {
    uint64_t maxBytes = kHistoryMaxBytes;
    size_t maxSteps = kHistoryMaxSteps;
  };
  EditHistory() = default;
  explicit EditHistory(Limits limits) : limits_(limits) {}

  // Records a write that has just been made at `offset`: `before` and `after`
  // are the bytes there before and after it (same length). Any redo steps are
  // dropped; the oldest steps go when the bounds are passed.
  RecordOutcome Record(uint64_t offset, std::vector<uint8_t> before, std::vector<uint8_t> after, StepInfo info);
  // Ends the current typing run: the next typed digit starts a new step.
  void EndTyping() { typingOpen_ = false; }

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // "Undo" / "Redo" alone when there is nothing to take back, else with
  // what it takes back: "Undo edit of AddressOfEntryPoint", "Redo 4 bytes at 0x400".
  std::u16string UndoText() const;
  std::u16string RedoText() const;

  // Writes the last step's bytes before (undo) or the next step's bytes
  // after (redo) into the image; nothing when there is none or it no longer fits.
  std::optional<AppliedStep> Undo(FileImage& image);
  std::optional<AppliedStep> Redo(FileImage& image);

  // The document differs from the file as last opened or saved.
  bool Modified() const { return current_ != saved_; }
  // The bytes were written to the file: this state is the saved one.
  void MarkSaved() {
    saved_ = current_;
    typingOpen_ = false;
  }
  // A new file: no steps, not modified.
  void Reset();

  size_t UndoCount() const { return undo_.size(); }
  size_t RedoCount() const { return redo_.size(); }
  uint64_t DataBytes() const { return bytes_; }
  const std::deque<EditStep>& UndoSteps() const { return undo_; }

 private:
  bool TryMerge(uint64_t offset, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                const StepInfo& info);
  void DropRedo();
  void Trim();

  Limits limits_;
  std::deque<EditStep> undo_;  // oldest first
  std::vector<EditStep> redo_; // next to redo last
  uint64_t bytes_ = 0;         // data of all steps held
  uint64_t current_ = 0;       // state the bytes are in now
  uint64_t saved_ = 0;         // state of the file on disk
  uint64_t nextState_ = 1;
  bool typingOpen_ = false;    // the last step may take the next typed digit
};

// The text that names a step: its label, or "1 byte at 0x3C" / "4 bytes at 0x400".
std::u16string StepText(const EditStep& step);
// True when [offset, offset + length) overlaps a header field the tree and
// the status bar are built from: e_magic, e_lfanew, Machine,
// NumberOfSections, SizeOfOptionalHeader, Characteristics, Magic, ImageBase,
// Subsystem, the directory count and the data directories.
bool ShapesTree(const FileImage& image, uint64_t offset, uint64_t length);

}  // namespace torv
