// An array that grows by fixed pages instead of by reallocation: appending
// never copies what is there, so a list of tens of millions of small records
// costs its own size and no more, with no moment at which the old and the
// new buffer are both alive. Random access is one shift and one mask.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace torv {

template <typename T, size_t kPageShift = 14>
class PagedArray {
 public:
  static constexpr size_t kPageSize = size_t{1} << kPageShift;

  PagedArray() = default;
  PagedArray(const PagedArray& other) {
    for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
  }
  PagedArray& operator=(const PagedArray& other) {
    if (this != &other) {
      PagedArray copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  PagedArray(PagedArray&& other) noexcept : pages_(std::move(other.pages_)), size_(other.size_) { other.clear(); }
  PagedArray& operator=(PagedArray&& other) noexcept {
    pages_ = std::move(other.pages_);
    size_ = other.size_;
    other.clear();
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return pages_[i >> kPageShift][i & (kPageSize - 1)]; }
  T& operator[](size_t i) { return pages_[i >> kPageShift][i & (kPageSize - 1)]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void push_back(const T& value) {
    if ((size_ & (kPageSize - 1)) == 0 && (size_ >> kPageShift) == pages_.size())
      pages_.push_back(std::make_unique_for_overwrite<T[]>(kPageSize));
    (*this)[size_++] = value;
  }
  void pop_back() { --size_; }
  void clear() {
    pages_.clear();
    size_ = 0;
  }
  // Bytes held, for the memory bounds of the lists.
  size_t Bytes() const { return pages_.size() * kPageSize * sizeof(T); }

 private:
  std::vector<std::unique_ptr<T[]>> pages_;
  size_t size_ = 0;
};

}  // namespace torv
