// The string scan: one pass over the file's bytes that collects the runs of
// printable characters in ASCII and in UTF-16 little-endian at any byte
// alignment, and the description of where in the file an offset lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace torv {

// Printable: 0x20..0x7E, as a byte (ASCII) or as a 16-bit unit (UTF-16).
constexpr bool IsPrintableUnit(uint32_t unit) { return unit >= 0x20 && unit <= 0x7E; }

// Collects every run of at least `minimum` printable characters (compared
// unsigned, so a minimum of 0 or 1 takes every run) in both encodings, in
// file order. A UTF-16 unit is read at every position p with p + 1 < size; a
// printable unit extends the run by two bytes, any other ends it and the scan
// goes on one byte later. A run longer than kMaxStringLength keeps its first
// kMaxStringLength characters; the scan goes on to the end of the file, or
// until both lists hold `maxRuns` runs together: then it stops there, both
// lists are marked stopped and the runs still open are dropped.
void ScanStrings(std::span<const uint8_t> bytes, uint32_t minimum, StringList& ascii, StringList& utf16,
                 size_t maxRuns = SIZE_MAX);

// Where in the file an offset lies: "Inside security area", "Inside bound
// import area", a section's name with its R/W/X letters and position,
// "Inside header area", "Gap between sections", "Overlay", or empty when the
// file has no readable PE headers or no section with raw data.
std::u16string LocationOf(const FileImage& image, uint64_t offset);

// The location of every offset of a file as a few intervals, built once per
// scan so that each run costs a look-up instead of a walk of the headers.
LocationMap MapLocations(const FileImage& image);

// Printable units from `offset` on, at most `cap`: the length of the run that
// starts there (a UTF-16 unit needs both its bytes inside the file).
uint32_t RunLength(std::span<const uint8_t> bytes, uint64_t offset, uint32_t unitBytes, uint32_t cap);

// The text of run `run` of a list (at most kMaxStringLength characters), one
// byte per character: for ASCII a view of the file's own bytes, for UTF-16
// the low byte of each unit, written into `scratch`. Empty past the list.
std::string_view RunText(std::span<const uint8_t> bytes, const StringList& list, size_t run, std::string& scratch);

// The scan of the document's FileImage with its locations, into the cache.
// Reused when the cache holds a scan of this image with a minimum not above
// `minimum` and either `fresh` is false or the document keeps its scan
// (Document::keepStringScan).
const StringScanCache& EnsureStringScan(Document& doc, uint32_t minimum, bool fresh);

}  // namespace torv
