// What the report lists' context menu offers beyond its resource (popup
// "ListViewRightClick" of menu 143): "Dump..." on rows that stand for a
// region of the file and a "Whois" popup on the string views.
#pragma once

#include <cstdint>
#include <string_view>

namespace torv::shell {

inline constexpr std::u16string_view kDumpMenuText = u"Dump...";
inline constexpr std::u16string_view kDisassembleMenuText = u"Disassemble";
inline constexpr std::u16string_view kWhoisMenuText = u"Whois";

struct ContextMenuAdditions {
  bool dump = false;   // a separator, then "Dump..." (32825)
  bool whois = false;  // a separator, then the popup "Whois": "Domaintools" 32819, "Robtex" 32820, "Threatcrowd" 32821
};

// The additions for a right click on the upper list, by the NodeId of the
// view shown and the list position of the selected row (-1: none).
// `metadataStreamCount` is the number of .NET metadata streams of the open
// file (the stream rows of the metadata header view start at position 10).
//   0x106 section headers, 0x121 resource entry: dump
//   0x11F .NET runtime header: dump at positions 3 and 6..11
//   0x300 .NET metadata header: dump at positions 10 .. 10 + streams - 1
//   0x124 ASCII, 0x125 UNICODE, 0x126 URL, 0x128 Suspicious: whois
// The lower list gets no additions.
ContextMenuAdditions UpperListMenuAdditions(int32_t nodeId, int64_t selectedPosition, uint32_t metadataStreamCount);

}  // namespace torv::shell
