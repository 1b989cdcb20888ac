// libFuzzer target for the hex editor's rules: the input picks an image size,
// a view size and then a sequence of keys, characters, scrolls, mouse
// messages, Goto texts and re-binds. Any write outside the image, sanitizer
// report or time-out is a finding; every step is O(1), so the work per input
// is bounded by its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hexedit/portable/hex_model.h"

namespace {

using torv::hex::HexModel;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int64_t Signed() {
    int64_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void Step(Reader& in, HexModel& model, torv::FileImage& image, torv::FileImage& other) {
  switch (in.Byte() % 9) {
    case 0: model.PressKey(static_cast<torv::hex::Key>(in.Byte() % 8)); break;
    case 1: model.TypeCharacter(static_cast<char16_t>(in.Byte())); break;
    case 2: model.Scroll(static_cast<torv::hex::ScrollRequest>(in.Byte() % 8), in.Signed()); break;
    case 3: model.Wheel(static_cast<int8_t>(in.Byte())); break;
    case 4: model.MouseDown(in.Signed(), in.Signed()); break;
    case 5: model.MouseMove(in.Signed(), in.Signed()); break;
    case 6: model.MouseUp(in.Signed(), in.Signed()); break;
    case 7: {
      std::u16string text;
      for (int n = in.Byte() % 24; n > 0; --n) text += static_cast<char16_t>(in.Byte());
      if (const auto target = model.GotoTarget(text, in.Byte() & 1)) model.JumpTo(*target);
      break;
    }
    default:
      model.SetViewSize(in.Byte(), in.Byte() % 64);
      if (in.Byte() & 1) model.Bind(in.Byte() & 1 ? &other : &image);
      break;
  }
  for (uint64_t row = model.TopRow(); row < model.TopRow() + 2; ++row) {
    if (model.Row(row).size() != static_cast<size_t>(torv::hex::kRowCells)) __builtin_trap();
    if (const auto span = model.SelectionCells(row); span && span->first + span->count > torv::hex::kRowCells)
      __builtin_trap();
  }
  model.StatusText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const size_t imageSize = (static_cast<size_t>(in.Byte()) << 4) | (in.Byte() & 0x0F);
  torv::FileImage image(std::vector<uint8_t>(imageSize, 0x5A));
  torv::FileImage other(std::vector<uint8_t>(in.Byte(), 0xA5));
  HexModel model(&image, static_cast<uint32_t>(in.Signed()));
  while (in.More()) Step(in, model, image, other);
  return 0;
}
