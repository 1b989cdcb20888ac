// The file-information report of dossier: size, entropy, type, attributes,
// times and fuzzy hashes of a file, then its digests, import hash,
// Authenticode hash and version strings. Portable: the dialog of dossier.dll
// and `torv-cli FILE --report` show the same text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torv::dossier {

// The product's web address in the banner line.
inline constexpr std::u16string_view kProductWebAddress = u"https://torv.example.org";

struct ReportHashes {
  std::u16string importHash;
  std::u16string md5;
  std::u16string sha1;
  std::u16string sha256;
  std::u16string authenticode;
};

struct Summary {
  bool built = false;  // false when there is no file (empty path): nothing to show
  std::u16string text;
  ReportHashes hashes;
};

// The report lines about the file at `path` (banner, size, entropy, type,
// attributes, times, SSDEEP, TLSH, CRC32). The content measures are taken
// over `image`, the viewer's copy of the file with its unsaved edits, for the
// length of the file on disk but never past the image's own end.
std::u16string BuildReport(std::u16string_view path, std::span<const uint8_t> image);

// The whole summary: the report, a line break, the hash block and the
// version strings. The text has no length limit.
Summary BuildSummary(std::u16string_view path, std::span<const uint8_t> image);

}  // namespace torv::dossier
