// torv-cli's one buffered writer: texts are encoded straight into one buffer
// as rows are formatted, and the buffer goes to its sink in large pieces, so
// a list of a million rows is printed without a string per cell or a copy of
// the whole output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace torv::cli {

class OutputWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit OutputWriter(Sink sink) : sink_(std::move(sink)) { Grow(kFlushAt + kFlushAt / 4); }
  ~OutputWriter() { Flush(); }
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void Put(std::string_view text) {
    char* at = Room(text.size());
    for (size_t i = 0; i < text.size(); ++i) at[i] = text[i];
    size_ += text.size();
  }
  void Put(char c) {
    *Room(1) = c;
    ++size_;
  }
  void PutSpaces(size_t count) {
    char* at = Room(count);
    for (size_t i = 0; i < count; ++i) at[i] = ' ';
    size_ += count;
  }
  void PutDec(int64_t value);
  // UTF-16 as UTF-8 (a lone surrogate as U+FFFD).
  void PutUtf8(std::u16string_view text);
  // The same with control characters (C0, DEL, C1) shown as U+FFFD, so that
  // a text from a file cannot move a terminal's cursor. Returns the code
  // points written.
  size_t PutPrintable(std::u16string_view text);
  // A JSON string literal of the text's UTF-8.
  void PutJsonString(std::u16string_view text);
  // The same for a path, exactly: a lone surrogate (a byte of a file name
  // that is not UTF-8, see FileNameFromBytes) is written as its escape
  // "\udcNN", which JSON readers such as Python's turn back into it.
  void PutJsonPath(std::u16string_view path);

  // Where the next byte goes: a line can be edited until it is flushed.
  size_t Position() const { return size_; }
  // Removes blanks at the end of what was written since `position`.
  void TrimBlanksAfter(size_t position);
  // Hands the buffer to the sink when it holds enough, between lines.
  void FlushIfFull() {
    if (size_ >= kFlushAt) Flush();
  }
  void Flush();

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  // Room for `count` more bytes at the end: the writer fills it, then counts it in size_.
  char* Room(size_t count) {
    if (size_ + count > capacity_) Grow(size_ + count);
    return buffer_.get() + size_;
  }
  void Grow(size_t needed);
  void PutCodePoint(uint32_t cp);
  template <bool exact>
  void PutJson(std::u16string_view text);
  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Code points of a text as PutUtf8 writes them: a surrogate pair is one, a
// lone surrogate one (U+FFFD). PutPrintable keeps the count.
size_t CodePoints(std::u16string_view text);

}  // namespace torv::cli
