// The views of the string-scan nodes: "Strings in file" (NodeId 0x123) with
// its children "ASCII" (0x124), "UNICODE" (0x125), "URL" (0x126),
// "Registry" (0x127) and "Suspicious" (0x128). They work on any file, also
// one without readable PE headers.
#pragma once

#include <cstdint>
#include <string_view>

#include "document/document.h"

namespace torv {

inline constexpr int32_t kStringsInFileNode = 0x123;
inline constexpr int32_t kAsciiStringsNode = 0x124;
inline constexpr int32_t kUnicodeStringsNode = 0x125;
inline constexpr int32_t kUrlStringsNode = 0x126;
inline constexpr int32_t kRegistryStringsNode = 0x127;
inline constexpr int32_t kSuspiciousNode = 0x128;

// The last row of a string list whose scan stopped at its budget (its first
// column holds kRowLimitMember).
inline constexpr std::u16string_view kStringLimitComment =
    u"the rest of the file's strings are not listed: they would take more memory than this file allows";

// The minimum string length of the settings: 0 gives 2; a negative value
// becomes a huge unsigned one, so that nothing is reported.
uint32_t SettingsMinimumLength(const Document& doc);

void ShowStringsInFile(Document& doc);
void ShowAsciiStrings(Document& doc);
void ShowUnicodeStrings(Document& doc);
void ShowUrlStrings(Document& doc);
void ShowRegistryStrings(Document& doc);
void ShowSuspicious(Document& doc);

// The filter boxes of "Strings in file" (both lists) and "Suspicious" refill
// their lists from the scan's own result while it is cached for this
// FileImage. False when the list is not such a list (the caller then filters
// the usual way).
bool RefillScanList(Document& doc, ListId list);

// Sets a list's last column to the width of its contents and title when it
// shows at most 2000 rows, else to 600 pixels.
void FitScanColumn(ResultList& list);

}  // namespace torv
