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

// ordinal (Base + name-ordinal entry) -> name, the first name for each
// ordinal; names cut at 511 characters. Nothing without MZ/PE signatures or
// an export directory.
// `complete` (when given) turns false when a name could not be read.
std::optional<OrdinalNames> ExportNamesByOrdinal(const FileImage& image, bool* complete = nullptr);

// The version resource's FileDescription for the first translation pair
// (cut at 1023 characters); empty when any piece is missing.
std::u16string VersionFileDescription(const FileImage& image, bool* complete = nullptr);

}  // namespace torv::platform
