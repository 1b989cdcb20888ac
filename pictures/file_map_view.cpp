// The "File map" node: where the headers, sections, directories, overlay and
// gaps lie, on disk and in memory.
#include "document/text.h"
#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"
#include "pictures/picture_views.h"

namespace torv {

namespace {

// The problem comes first and is joined to the note by "; " when both exist; otherwise whichever
// is present is returned, possibly empty.
std::u16string Comment(const LayoutSpan& span) {
  if (span.problem.empty()) return span.note;
  if (span.note.empty()) return span.problem;
  return span.problem + u"; " + span.note;
}

// An end past 4 GB (an RVA plus a size) keeps all its digits.
std::u16string EndText(uint64_t end) { return end > 0xFFFFFFFFull ? HexMin(end) : Hex8(end); }

}  // namespace

// Row numbers equal positions in layout.spans, and PictureRowOffset relies on this when it
// re-reads the layout and indexes it by row. Filling stops at the first row the list refuses to
// store. Rows for faulty spans get their Start, End and Comment cells marked red.
void ShowFileMap(Document& doc) {
  doc.upper.SetColumns({{u"Indx", 0},
                        {u"Start", 80},
                        {u"End", 80},
                        {u"Size", 80},
                        {u"Kind", 80},
                        {u"Name", 120},
                        {u"Where", 70},
                        {u"Comment", 300}});
  const FileLayout layout = ReadFileLayout(doc.image);
  int32_t index = 0;
  for (const LayoutSpan& span : layout.spans) {
    const size_t stored =
        doc.upper.AddRowN(index, {Hex8(span.start), EndText(span.end), EndText(span.Size()), SpanKindText(span.kind),
                                  span.name, AddressSpaceText(span.space), Comment(span)});
    if (stored == ResultList::kNotStored) break;
    if (!span.problem.empty())
      for (const size_t column : {kMapStartColumn, kMapEndColumn, kMapCommentColumn})
        MarkCell(doc, index, static_cast<int32_t>(column), kRedMark);
    ++index;
  }
}

// Returns the file offset a row stands for, or nothing. For the Entropy node a row is a block. For
// the File map node a row is a span, and only disk spans starting inside the file qualify, because
// memory spans hold RVAs, not file offsets.
std::optional<uint64_t> PictureRowOffset(const Document& doc, int32_t upperIndex) {
  if (upperIndex < 0) return std::nullopt;
  if (doc.nodeId == kEntropyNode) {
    // The row is read as unsigned and widened before multiplying, so a large row cannot overflow
    // 32 bits. For example, a block size of 4096 and row 3 give offset 12288.
    const uint64_t offset = uint64_t{static_cast<uint32_t>(upperIndex)} * EntropyBlockSize(doc.image.Size());
    if (offset < doc.image.Size()) return offset;
    return std::nullopt;
  }
  if (doc.nodeId != kFileMapNode) return std::nullopt;
  const FileLayout layout = ReadFileLayout(doc.image);
  if (static_cast<size_t>(upperIndex) >= layout.spans.size()) return std::nullopt;
  const LayoutSpan& span = layout.spans[static_cast<size_t>(upperIndex)];
  if (span.space != AddressSpace::Disk || span.start >= doc.image.Size()) return std::nullopt;
  return span.start;
}

}  // namespace torv
