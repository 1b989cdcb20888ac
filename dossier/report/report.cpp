/*
 * Assembles the report text from facts read by path and from content measures over the caller's
 * image. For the summary it then appends on-disk hashes and version strings. BuildReport stops
 * early when the file cannot be opened or has no times, so later lines appear only when those
 * facts were readable. BuildSummary runs BuildReport first and then ComputeHashes; there the
 * Authenticode step runs only if the import hash came out non-empty.
 */
#include "dossier/report/report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "document/text.h"
#include "dossier/report/measures.h"
#include "platform/file_facts.h"
#include "platform/platform.h"

namespace torv::dossier {

namespace {

template <typename... Args>
std::u16string Format(const char* format, Args... args) {
  // snprintf returns the length it would have written, so a longer result is clamped to the 255
  // characters that fit. A zero or negative return yields empty text.
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return n > 0 ? Widen(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1))) : u"";
}

std::u16string SizeLine(uint64_t size) {
  const unsigned long long bytes = size;
  // The size passes through float before the division, so the fraction carries float precision.
  // For example, 1536 bytes prints as 1.50 KiB (1536  bytes).
  const double single = static_cast<float>(size);
  if (size >= 1073741824) return Format("File Size:\t\t%0.2f GiB (%llu  bytes)\r\n", single / 1073741824.0, bytes);
  if (size >= 1048576) return Format("File Size:\t\t%0.2f MiB (%llu  bytes)\r\n", single / 1048576.0, bytes);
  if (size >= 1024) return Format("File Size:\t\t%0.2f KiB (%llu  bytes)\r\n", single / 1024.0, bytes);
  return Format("File Size:\t\t%llu  bytes\r\n", bytes);
}

std::u16string TypeLine(platform::BinaryType type) {
  using platform::BinaryType;
  switch (type) {
    case BinaryType::Windows32: return u"File Type:\t\t32-bit Windows-based\r\n";
    case BinaryType::Dos: return u"File Type:\t\tMS-DOS \u2013 based\r\n";
    case BinaryType::Windows16: return u"File Type:\t\t16-bit Windows-based\r\n";
    case BinaryType::Pif: return u"File Type:\t\tPIF file MS-DOS \u2013 based\r\n";
    case BinaryType::Posix: return u"File Type:\t\tPOSIX \u2013 based\r\n";
    case BinaryType::Os2_16: return u"File Type:\t\t16-bit OS/2-based\r\n";
    case BinaryType::Windows64: return u"File Type:\t\t64-bit Windows-based\r\n";
  }
  // Reached only for a value outside the listed enumerators; no type line is then added.
  return {};
}

struct AttributeText {
  uint32_t word;
  std::u16string_view line;
};
// Only these exact attribute words produce a line. Any other combination, such as 0x10 or 0x81,
// adds nothing to the report.
constexpr AttributeText kAttributeLines[] = {
    {0x01, u"Attributes:\t\tReadonly\r\n"},
    {0x02, u"Attributes:\t\tHidden\r\n"},
    {0x03, u"Attributes:\t\tReadonly, Hidden\r\n"},
    {0x04, u"Attributes:\t\tSystem\r\n"},
    {0x05, u"Attributes:\t\tReadonly, System\r\n"},
    {0x06, u"Attributes:\t\tSystem, Hidden\r\n"},
    {0x07, u"Attributes:\t\tReadonly, Hidden, System\r\n"},
    {0x20, u"Attributes:\t\tArchive\r\n"},
    {0x21, u"Attributes:\t\tArchive, Readonly\r\n"},
    {0x22, u"Attributes:\t\tArchive, Hidden\r\n"},
    {0x23, u"Attributes:\tArchive, Readonly, Hidden\r\n"},
    {0x24, u"Attributes:\t\tArchive, System\r\n"},
    {0x25, u"Attributes:\tArchive, Readonly, System\r\n"},
    {0x26, u"Attributes:\t\tArchive, Hidden, System\r\n"},
    {0x27, u"Attributes:\t\tArchive, Readonly, Hidden, System\r\n"},
    {0x80, u"Attributes:\t\tNormal(No Attrib)\r\n"},
};

std::u16string AttributesLine(uint32_t word) {
  for (const AttributeText& a : kAttributeLines)
    if (a.word == word) return std::u16string(a.line);
  return {};
}

// Prints month before day and the milliseconds as at least two digits, with no line break; callers
// add their own.
std::u16string TimeText(const char* label, const platform::LocalTime& t) {
  return Format("%s%02d/%02d/%d  %02d:%02d:%02d:%02d", label, t.month, t.day, t.year, t.hour, t.minute, t.second,
                t.milliseconds);
}

constexpr std::array<std::u16string_view, 12> kVersionNames = {
    u"ProductVersion", u"FileVersion",    u"FileDescription", u"CompanyName",  u"ProductName",  u"InternalName",
    u"Comments",       u"LegalCopyright", u"LegalTrademarks", u"SpecialBuild", u"PrivateBuild", u"OriginalFilename"};

ReportHashes ComputeHashes(std::u16string_view path) {
  ReportHashes hashes;
  // The file's own bytes, not the viewer's image: the hashes describe the file on disk.
  FileImage file;
  (void)OpenFileImage(path, file);
  hashes.importHash = ImportHash(file);
  // The digests come from the platform reading the path, apart from the image opened above.
  const platform::FileDigests digests = platform::DigestFile(path);
  hashes.md5 = digests.md5;
  hashes.sha1 = digests.sha1;
  hashes.sha256 = digests.sha256;
  // Because this depends on the import hash, both of these lines in the hash block rest on the
  // same PE parse.
  if (!hashes.importHash.empty()) hashes.authenticode = AuthenticodeSha256(file.FileBytes());
  return hashes;
}

// Without an import hash, the ImpHash and Authentihash lines are both left out.
std::u16string HashBlock(const ReportHashes& h) {
  if (h.importHash.empty())
    return u"MD5:\t\t" + h.md5 + u"\r\nSHA1:\t\t" + h.sha1 + u"\r\nSHA256:\t\t" + h.sha256 + u"\r\n";
  return u"ImpHash:\t\t" + h.importHash + u"\r\nMD5:\t\t" + h.md5 + u"\r\nSHA1:\t\t" + h.sha1 + u"\r\nSHA256:\t\t" +
         h.sha256 + u"\r\nAuthentihash(PE256):" + h.authenticode + u"\r\n";
}

}  // namespace

std::u16string BuildReport(std::u16string_view path, std::span<const uint8_t> image) {
  std::u16string report = u"> Report by Torvix (TORV) - zuffo, " + std::u16string(kProductWebAddress) + u" <\r\n\r\n";
  const platform::FileFacts facts = platform::ReadFileFacts(path);
  // A file that cannot be opened gets the banner alone.
  if (!facts.opened) return report;
  report += SizeLine(facts.size);
  // Measures cover the image up to the on-disk length. A 1000-byte file whose edited image holds
  // 1200 bytes is measured over its first 1000 bytes; a shorter image is measured in full.
  const std::span<const uint8_t> measured = image.first(static_cast<size_t>(std::min<uint64_t>(facts.size, image.size())));
  report += Format("File Entropy:\t%02.5f\r\n", static_cast<double>(Entropy(measured)));
  const uint32_t crc = Crc32(measured);
  // SSDEEP, TLSH and CRC are computed here but written only after the times. When there are no
  // times, they are computed and then discarded.
  const std::string ssdeep = SsdeepText(measured);
  const std::string tlsh = TlshText(measured);
  if (facts.type) report += TypeLine(*facts.type);
  if (facts.attributes) report += AttributesLine(*facts.attributes);
  if (!facts.times) return report;
  report += TimeText("Created:\t\t", facts.times->created) + u"\r\n";
  report += TimeText("Modified:\t\t", facts.times->modified) + u"\r\n";
  // There is no break after the accessed time, because each following piece begins with its own CR
  // LF.
  report += TimeText("Accessed:\t\t", facts.times->accessed);
  report += u"\r\nSSDEEP:\t\t" + Widen(ssdeep);
  report += u"\r\nTLSH:\t\t" + Widen(tlsh);
  // %X prints upper-case hexadecimal without leading zeros.
  report += Format("\r\nCRC32:\t\t%X", crc);
  return report;
}

Summary BuildSummary(std::u16string_view path, std::span<const uint8_t> image) {
  Summary summary;
  const std::u16string report = BuildReport(path, image);
  // The report is built even for an empty path but then dropped, leaving built false and the text
  // empty.
  if (path.empty()) return summary;
  summary.text = report + u"\r\n";
  summary.hashes = ComputeHashes(path);
  summary.text += HashBlock(summary.hashes);
  // A version resource without a translation list gives no version lines;
  // the rest of the summary stands.
  const platform::VersionStrings versions = platform::ReadVersionStrings(path, kVersionNames);
  // Each returned pair becomes one line of name, tab and value.
  for (const auto& [name, value] : versions.values) summary.text += name + u":\t" + value + u"\r\n";
  summary.built = true;
  return summary;
}

}  // namespace torv::dossier
