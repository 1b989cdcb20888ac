// The section table as every family of views reads it: where a section
// header lies, the section's names and the known-name table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torv {

class FileImage;

// File offset of section header `index` when the view shows it: the index is
// below NumberOfSections and the 40-byte headers up to it lie in the file.
std::optional<uint64_t> SectionHeaderOffset(const FileImage& image, int64_t index);

// The bytes of the 8-byte Name field up to the first zero (at most 8).
std::span<const uint8_t> ShortSectionNameBytes(const FileImage& image, uint64_t header);

// The 8-byte Name field as text: bytes widened one to one, ending at the
// first zero or after 8.
std::u16string ShortSectionName(const FileImage& image, uint64_t header);

// The name the details show: for a "/digits" name the text at that offset of
// the COFF string table when it can be read soundly, otherwise the short name.
std::u16string FullSectionName(const FileImage& image, uint64_t header);

// The description of a well-known section name (exact, case-sensitive);
// nothing for a name not in the table (two known names have an empty text).
std::optional<std::u16string_view> KnownSectionDescription(std::u16string_view name);

}  // namespace torv
