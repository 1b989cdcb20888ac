// The suspicious-name search: the names of a user-kept list
// ("Suspicious.txt" beside the program) looked up in the strings of the
// whole file, ASCII and UTF-16, so that names imported by ordinal, resolved
// at run time or hidden in resources are found as long as they appear as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/string_scan.h"
#include "document/scan_cache.h"

namespace torv {

inline constexpr char16_t kSuspiciousFileName[] = u"Suspicious.txt";
inline constexpr char16_t kSuspiciousOpenError[] = u"Err: Failed to open Suspicious.txt file";

// The entries of a name list: one per line, each line read whole (a line end
// is LF or CR LF). Empty lines and lines beginning with "[" (a heading) or
// "//" (a comment) give none; otherwise the entry is the text before the
// first TAB (what follows, such as a description, is ignored); an empty
// entry is skipped. A UTF-8 byte-order mark at the start is ignored; other
// bytes become one character each.
std::vector<std::u16string> ParseSuspiciousNames(std::string_view text);

// The entries of the list file; nothing when it cannot be read or yields no entry.
std::optional<std::vector<std::u16string>> LoadSuspiciousNames(std::u16string_view path);

// Every place a name occurs: for each name in list order, the ASCII strings
// then the UTF-16 strings of more than two characters, in file order, with
// the first case-insensitive occurrence of the name in each string. The
// text runs from the match to the end of its string. At most `maxHits` are
// found: the first ones of the ASCII strings' walk, then of the UTF-16 one.
std::vector<SuspiciousHit> FindSuspiciousNames(std::span<const uint8_t> file, const StringScanCache& scan,
                                               const LocationMap& locations, const std::vector<std::u16string>& names,
                                               size_t maxHits = SIZE_MAX);

}  // namespace torv
