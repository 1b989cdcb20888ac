// The picture nodes, after "Identification": "Entropy" (any file) and
// "File map" (PE files). Their upper lists are the numbers their pictures
// draw; the window shows the picture in the lower pane.
#pragma once

#include <cstdint>
#include <optional>

#include "document/document.h"

namespace torv {

inline constexpr int32_t kEntropyNode = 0x130;
inline constexpr int32_t kFileMapNode = 0x131;

inline constexpr char16_t kEntropyLabel[] = u"Entropy";
inline constexpr char16_t kFileMapLabel[] = u"File map";

// Columns of the "Entropy" rows and of the "File map" rows.
enum EntropyColumn : size_t { kEntropyOffsetColumn = 1, kEntropySizeColumn, kEntropyValueColumn, kEntropyWhereColumn };
enum FileMapColumn : size_t {
  kMapStartColumn = 1,
  kMapEndColumn,
  kMapSizeColumn,
  kMapKindColumn,
  kMapNameColumn,
  kMapSpaceColumn,
  kMapCommentColumn
};

// One row per block: offset, size, entropy with two decimals, location;
// blocks at or above 7.2 marked red.
void ShowEntropy(Document& doc);
// One row per span, disk spans then memory spans, each sorted by start;
// overlaps and spans out of bounds marked red with the reason.
void ShowFileMap(Document& doc);

// The file offset an "Entropy" row or an on-disk "File map" row stands for
// (where the hex editor opens); nothing for other rows.
std::optional<uint64_t> PictureRowOffset(const Document& doc, int32_t upperIndex);

}  // namespace torv
