// Our own bounded readers of the two facts the look-ups need from a system
// library on disk: its named exports by ordinal and the FileDescription of
// its version resource. They read through the FileImage's checked reader, so
// a damaged or hostile library gives "nothing", never a fault.
#pragma once

#include <optional>
#include <string>

#include "platform/lookups.h"

namespace torv {
class FileImage;
}

namespace torv::platform {

// `complete` (where given): set false when the image did not hold something
// the answer needed (an image made of parts of a library; see library_file.h).

// ordinal (Base + name-ordinal entry) -> name, the first name for each
// ordinal; names cut at 511 characters. Nothing without MZ/PE signatures or
// an export directory.
std::optional<OrdinalNames> ExportNamesByOrdinal(const FileImage& image, bool* complete = nullptr);

// Where the version resource's data lies.
struct VersionData {
  uint32_t rva = 0;
  uint32_t size = 0;
};
std::optional<VersionData> FindVersionData(const FileImage& image);

// The version resource's FileDescription for the first translation pair
// (cut at 1023 characters); empty when any piece is missing.
std::u16string VersionFileDescription(const FileImage& image, bool* complete = nullptr);

// The FileDescription of a library file, read with our own readers from the
// parts of the file that hold it.
std::u16string ReadDescriptionOfLibrary(std::u16string_view path);

}  // namespace torv::platform
