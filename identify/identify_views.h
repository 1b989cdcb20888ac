// The identification nodes, after the string nodes: "Identification" (every
// PE file) and "YARA" (when rules are configured).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "document/document.h"

namespace torv {

inline constexpr int32_t kIdentificationNode = 0x129;
inline constexpr int32_t kYaraNode = 0x12A;

inline constexpr char16_t kIdentificationLabel[] = u"Identification";
inline constexpr char16_t kYaraLabel[] = u"YARA";
// The identification rule set, beside the programs.
inline constexpr char16_t kIdentificationRulesFileName[] = u"Identification.yar";

void ShowIdentification(Document& doc);
void ShowYara(Document& doc);
// The lower list of a "YARA" row: the rule's string matches.
void ShowYaraMatches(Document& doc, int32_t upperIndex);

// Seconds a scan of the file may take: the settings' time-out, else the default.
int32_t YaraTimeoutSeconds(const Document& doc);
// Matched bytes as text: printable ASCII as it is, every other byte as ".".
std::u16string MatchText(std::span<const uint8_t> bytes);

// Where "Follow in Hex editor" goes from a row: the file offset of a YARA
// string match (the lower list of "YARA"); nothing for other rows.
std::optional<uint64_t> FollowOffset(const Document& doc, ListId list, int64_t position);

}  // namespace torv
