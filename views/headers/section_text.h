// Naming the section that holds an RVA, as the optional header view (entry
// point) and the data-directory views show it: "name [RWX] (#n section)".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torv {

class FileImage;

// The text, or nothing when no section can name the address: the file has
// no sections or a section header cannot be read.
std::optional<std::u16string> TryRvaSectionText(const FileImage& image, uint32_t rva);
// The same with an empty text for "nothing".
std::u16string RvaSectionText(const FileImage& image, uint32_t rva);
// Appends the text to `out`; false (and `out` unchanged) for "nothing".
bool AppendRvaSectionText(std::u16string& out, const FileImage& image, uint32_t rva);
// "%0*X  -  " and the text: the address with at least `digits` digits, as
// the function tables and the export list show it.
std::u16string AddressAndSectionText(const FileImage& image, uint32_t rva, int digits);

}  // namespace torv
