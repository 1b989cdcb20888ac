// torv-cli's one buffered writer: texts are encoded straight into one buffer
// as rows are formatted, and the buffer goes to its sink in large pieces, so
// a list of a million rows is printed without a string per cell or a copy of
// the whole output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torv::cli {

class OutputWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit OutputWriter(Sink sink) : sink_(std::move(sink)) { buffer_.reserve(kFlushAt + kFlushAt / 4); }
  ~OutputWriter() { Flush(); }
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void Put(std::string_view text) { buffer_.append(text); }
  void Put(char c) { buffer_.push_back(c); }
  void PutSpaces(size_t count) { buffer_.append(count, ' '); }
  void PutDec(int64_t value);
  // UTF-16 as UTF-8 (a lone surrogate as U+FFFD).
  void PutUtf8(std::u16string_view text);
  // The same with control characters (C0, DEL, C1) shown as U+FFFD, so that
  // a text from a file cannot move a terminal's cursor. Returns the code
  // points written.
  size_t PutPrintable(std::u16string_view text);
  // A JSON string literal of the text's UTF-8.
  void PutJsonString(std::u16string_view text);

  // Where the next byte goes: a line can be edited until it is flushed.
  size_t Position() const { return buffer_.size(); }
  // Removes blanks at the end of what was written since `position`.
  void TrimBlanksAfter(size_t position);
  // Hands the buffer to the sink when it holds enough, between lines.
  void FlushIfFull() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush();

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  void PutCodePoint(uint32_t cp);
  Sink sink_;
  std::string buffer_;
};

// Code points of a text as PutUtf8 writes them: a surrogate pair is one, a
// lone surrogate one (U+FFFD). PutPrintable keeps the count.
size_t CodePoints(std::u16string_view text);

}  // namespace torv::cli
