// The "Entropy" node: the file's entropy block by block.
#include "document/text.h"
#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"
#include "pictures/picture_views.h"

namespace torv {

// Each row is counted only after it is stored, so MarkCell marks the row just added; the first row
// the list refuses ends the loop. The red mark follows IsHighEntropy, which compares the
// two-decimal text.
void ShowEntropy(Document& doc) {
  doc.upper.SetColumns({{u"Indx", 0}, {u"Offset", 90}, {u"Size", 90}, {u"Entropy", 70}, {u"Location", 250}});
  const EntropyProfile profile = ComputeEntropyProfile(doc.image.FileBytes());
  const FileLayout layout = ReadFileLayout(doc.image);
  LocationNamer where(layout);
  int32_t index = 0;
  for (const EntropyBlock& block : profile.blocks) {
    const size_t stored = doc.upper.AddRow(
        index, {Hex8(block.offset), Hex8(block.size), EntropyText(block.entropy), where.At(block.offset)});
    if (stored == ResultList::kNotStored) break;
    if (IsHighEntropy(block.entropy)) MarkCell(doc, index, static_cast<int32_t>(kEntropyValueColumn), kRedMark);
    ++index;
  }
}

}  // namespace torv
