/*
 * Decides from the shown view's NodeId and the selected row whether a right click on the upper
 * list adds the dump item or the whois popup. Both stay off for every other view.
 */
#include "app/portable/context_menu.h"

namespace torv::shell {

namespace {
constexpr int32_t kSectionHeaders = 0x106;
constexpr int32_t kResourceEntry = 0x121;
constexpr int32_t kComDescriptor = 0x11F;
constexpr int32_t kMetadataHeader = 0x300;
constexpr int32_t kAsciiStrings = 0x124;
constexpr int32_t kUnicodeStrings = 0x125;
constexpr int32_t kUrlStrings = 0x126;
constexpr int32_t kSuspiciousImports = 0x128;
constexpr int64_t kFirstStreamRow = 10;
}  // namespace

ContextMenuAdditions UpperListMenuAdditions(int32_t nodeId, int64_t selectedPosition, uint32_t metadataStreamCount) {
  ContextMenuAdditions additions;
  switch (nodeId) {
    case kSectionHeaders:
    case kResourceEntry:
      additions.dump = true;
      break;
    case kComDescriptor:
      // A selection of -1 matches none of these positions, so with no row selected there is no
      // dump item.
      additions.dump = selectedPosition == 3 || (selectedPosition >= 6 && selectedPosition <= 11);
      break;
    case kMetadataHeader:
      // With three streams, positions 10, 11 and 12 get the dump item.
      additions.dump = selectedPosition >= kFirstStreamRow &&
                       selectedPosition < kFirstStreamRow + static_cast<int64_t>(metadataStreamCount);
      break;
    case kAsciiStrings:
    case kUnicodeStrings:
    case kUrlStrings:
    case kSuspiciousImports:
      additions.whois = true;
      break;
    default:
      break;
  }
  return additions;
}

}  // namespace torv::shell
