// Naming the section that holds an RVA, as the optional header view (entry
// point) and the data-directory views show it: "name [RWX] (#n section)".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "document/file_image.h"

namespace torv {

// The text, or nothing when no section can name the address: the file has
// no sections or a section header cannot be read.
std::optional<std::u16string> TryRvaSectionText(const FileImage& image, uint32_t rva);
// The same with an empty text for "nothing".
std::u16string RvaSectionText(const FileImage& image, uint32_t rva);

// The same texts for the many rows of one list: the headers are located once,
// and the "name [RWX]" of the last few sections named is kept, so a row costs
// the section look-up alone. Lives no longer than the list's building.
class SectionNamer {
 public:
  explicit SectionNamer(const FileImage& image);
  // Appends the text to `out`; false (and `out` unchanged) for "nothing".
  bool Append(std::u16string& out, uint32_t rva);
  // "%0*X  -  " and the text: the address with at least `digits` digits, as
  // the function tables and the export list show it.
  void AppendAddress(std::u16string& out, uint32_t rva, int digits);

 private:
  // A section's "name [RWX]"; false when its header cannot be read.
  bool AppendName(std::u16string& out, uint32_t index);

  struct Remembered {
    uint32_t index = 0;
    bool readable = false;
    std::u16string name;
  };
  const FileImage& image_;
  std::optional<HeaderLayout> layout_;
  std::array<Remembered, 4> remembered_;
  size_t rememberedCount_ = 0;
  size_t nextSlot_ = 0;
};

}  // namespace torv
