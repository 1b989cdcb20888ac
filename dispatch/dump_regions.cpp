// "Dump...": which slice of the FileImage the selected row stands for.
#include "dispatch/navigation.h"
#include "views/views.h"

namespace torv {

std::optional<DumpRegion> DumpRegionFor(const Document& doc, int32_t upperIndex) {
  switch (doc.nodeId) {
    case 0x106: return SectionDumpRegion(doc, upperIndex);
    case 0x121: return ResourceDumpRegion(doc, upperIndex);
    case 0x11F:
    case 0x300: return DotNetDumpRegion(doc, upperIndex);
    default: return std::nullopt;
  }
}

}  // namespace torv
