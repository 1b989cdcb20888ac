// "Dump...": which slice of the FileImage the selected row stands for.
#include "document/document.h"
#include "views/views.h"

namespace torv {

std::optional<DumpRegion> DumpRegionFor(const Document& doc, int32_t upperIndex) {
  switch (doc.nodeId) {
    case 0x106:
      return SectionDumpRegion(doc, upperIndex);
    default:
      return std::nullopt;
  }
}

std::u16string SaveDialogSuggestion(std::u16string_view name) {
  if (name.find_first_of(u"\\/:?\"<>|") != std::u16string_view::npos) return {};
  return std::u16string(name.substr(0, 1023));
}

}  // namespace torv
