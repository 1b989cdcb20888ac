/*
 * Records byte edits as steps holding the bytes before and after a write at one offset, on an undo
 * stack and a redo stack whose data sizes are summed in bytes_. Each byte state gets a fresh
 * number from nextState_ and current_ holds the present one; steps remember the numbers on both
 * sides, which lets typing join the last step only while that step is still the present state.
 * Record clears redo, merges or pushes, then enforces the step and byte limits. Undo and Redo
 * write a step's bytes back, move it across the stacks and report whether header bytes the tree
 * reads were touched.
 */
#include "document/edit_history.h"

#include <algorithm>
#include <utility>

#include "document/text.h"

namespace torv {

namespace {

// What the tree builder and the status bar read, relative to the NT headers:
// Machine and NumberOfSections; SizeOfOptionalHeader, Characteristics and
// Magic; ImageBase (PE32 and PE32+); Subsystem; the directory count and the
// 16 directories of either layout.
constexpr std::pair<uint64_t, uint64_t> kShapingFields[] = {
    {0x04, 0x08}, {0x14, 0x1A}, {0x30, 0x38}, {0x5C, 0x5E}, {0x74, 0x78}, {0x78, 0x88 + 16 * 8}};

// Half-open ranges: offset 0x3E with length 4 overlaps [0x3C, 0x40); an empty write or range never
// overlaps.
bool Overlaps(uint64_t offset, uint64_t length, uint64_t start, uint64_t end) {
  return length > 0 && start < end && offset < end && start < offset + length;
}

}  // namespace

std::u16string StepText(const EditStep& step) {
  if (!step.info.label.empty()) return step.info.label;
  const size_t n = step.after.size();
  // Without a label the step is named by the size of its data and its offset, e.g. "1 byte at 0x"
  // followed by the offset.
  return DecU(n) + (n == 1 ? u" byte at 0x" : u" bytes at 0x") + HexMin(step.offset);
}

std::u16string EditHistory::UndoText() const {
  return undo_.empty() ? std::u16string(u"Undo") : u"Undo " + StepText(undo_.back());
}

std::u16string EditHistory::RedoText() const {
  return redo_.empty() ? std::u16string(u"Redo") : u"Redo " + StepText(redo_.back());
}

void EditHistory::Reset() {
  undo_.clear();
  redo_.clear();
  bytes_ = 0;
  // Undo and redo both start empty, and current and saved share a new number that no earlier step
  // carries.
  current_ = saved_ = nextState_++;
  typingOpen_ = false;
}

void EditHistory::DropRedo() {
  // bytes_ counts the redo steps too, so their data leaves the sum with them.
  for (const EditStep& step : redo_) bytes_ -= step.DataBytes();
  redo_.clear();
}

void EditHistory::Trim() {
  // The oldest steps go first, until both the step count and the byte total are within the limits
  // or nothing is left.
  while (!undo_.empty() && (undo_.size() > limits_.maxSteps || bytes_ > limits_.maxBytes)) {
    bytes_ -= undo_.front().DataBytes();
    undo_.pop_front();
  }
}

// Typing joins the last step while the run is open, the digit follows within
// the merge time, and it lands inside the step's bytes or right after them.
bool EditHistory::TryMerge(uint64_t offset, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           const StepInfo& info) {
  if (!info.typing || !typingOpen_ || undo_.empty()) return false;
  EditStep& last = undo_.back();
  // The last step must be the present state, so a step that was undone and redone, or one followed
  // by other changes, is not joined.
  if (!last.info.typing || last.stateAfter != current_) return false;
  if (info.timeMs < last.info.timeMs || info.timeMs - last.info.timeMs > kTypingMergeMs) return false;
  const uint64_t end = last.offset + last.after.size();
  // The write must start inside the step or right at its end, so a run grows forward without gaps.
  if (offset < last.offset || offset > end) return false;
  bytes_ -= last.DataBytes();
  for (size_t i = 0; i < after.size(); ++i) {
    // Example: last step at 0x100 holds 2 bytes and 2 bytes arrive at 0x101; the first replaces
    // after[1] and keeps that byte's original before value, and the second is appended to both.
    const uint64_t at = offset + i - last.offset;
    if (at < last.after.size()) {
      last.after[at] = after[i];
    } else {
      last.before.push_back(before[i]);
      last.after.push_back(after[i]);
    }
  }
  bytes_ += last.DataBytes();
  last.info.timeMs = info.timeMs;
  // The merged step gets a new after-state so the next digit can still join it.
  last.stateAfter = current_ = nextState_++;
  return true;
}

RecordOutcome EditHistory::Record(uint64_t offset, std::vector<uint8_t> before, std::vector<uint8_t> after,
                                  StepInfo info) {
  // Spans of different sizes or an edit that changes no byte record nothing, and the redo steps
  // stay.
  if (before.size() != after.size() || before == after) return RecordOutcome::Unchanged;
  DropRedo();
  const bool typing = info.typing;
  RecordOutcome outcome = RecordOutcome::Merged;
  if (!TryMerge(offset, before, after, info)) {
    EditStep step;
    step.offset = offset;
    step.before = std::move(before);
    step.after = std::move(after);
    step.info = std::move(info);
    step.stateBefore = current_;
    step.stateAfter = current_ = nextState_++;
    bytes_ += step.DataBytes();
    undo_.push_back(std::move(step));
    outcome = RecordOutcome::Recorded;
  }
  // Only this call's typing flag decides whether the next typing may join.
  typingOpen_ = typing;
  // A single step larger than the byte limit empties the whole history, while the write itself
  // stays in the image.
  if (undo_.back().DataBytes() > limits_.maxBytes) {
    // Done, but it cannot be kept: nothing before it can be undone either.
    undo_.clear();
    bytes_ = 0;
    typingOpen_ = false;
    return RecordOutcome::HistoryEmptied;
  }
  Trim();
  return outcome;
}

std::optional<AppliedStep> EditHistory::Undo(FileImage& image) {
  // Any undo or redo closes the typing run, so later typing starts a new step.
  typingOpen_ = false;
  if (undo_.empty()) return std::nullopt;
  EditStep& step = undo_.back();
  // ShapesTree is asked before the write and again after it: a write that moves the NT headers
  // changes where they are found, and checking both layouts catches the fields at either place.
  AppliedStep applied{step.offset, step.before.size(), ShapesTree(image, step.offset, step.before.size())};
  // A failed write leaves both stacks and the state number as they were.
  if (!image.WriteBytes(step.offset, step.before)) return std::nullopt;
  applied.shapesTree = applied.shapesTree || ShapesTree(image, step.offset, step.before.size());
  current_ = step.stateBefore;
  // `step` refers to the back of the undo stack, so it is moved to redo before that entry is
  // popped.
  redo_.push_back(std::move(step));
  undo_.pop_back();
  return applied;
}

std::optional<AppliedStep> EditHistory::Redo(FileImage& image) {
  typingOpen_ = false;
  if (redo_.empty()) return std::nullopt;
  EditStep& step = redo_.back();
  AppliedStep applied{step.offset, step.after.size(), ShapesTree(image, step.offset, step.after.size())};
  if (!image.WriteBytes(step.offset, step.after)) return std::nullopt;
  applied.shapesTree = applied.shapesTree || ShapesTree(image, step.offset, step.after.size());
  current_ = step.stateAfter;
  undo_.push_back(std::move(step));
  redo_.pop_back();
  return applied;
}

bool ShapesTree(const FileImage& image, uint64_t offset, uint64_t length) {
  // The "MZ" bytes and the four bytes at 0x3C, which LocateHeaders reads, shape the tree whatever
  // the rest holds.
  if (Overlaps(offset, length, 0, 2) || Overlaps(offset, length, 0x3C, 0x40)) return true;
  const auto layout = LocateHeaders(image);
  // When no NT headers are found, no other offset counts as shaping.
  if (!layout) return false;
  const auto nt = static_cast<uint64_t>(layout->ntHeaders);
  for (const auto& [start, end] : kShapingFields)
    if (Overlaps(offset, length, nt + start, nt + end)) return true;
  return false;
}

}  // namespace torv
