// Certificate view (directory 4): the attribute-certificate table in the
// upper list, and in the lower list the trust verdict of the file on disk
// followed by what its embedded signature says.
#include "views/directories/certificates.h"

#include <array>

#include "document/document.h"
#include "document/text.h"
#include "views/views.h"

namespace torv {

namespace {

using platform::CertificateFacts;
using platform::SignerFacts;
using platform::TimeStampFacts;

constexpr int kSecurityDirectory = 4;
constexpr uint64_t kEntryHeader = 8;
constexpr uint64_t kReadableEntry = 12;
constexpr size_t kValueCapacity = 339;
constexpr size_t kSerialCapacity = 255;

std::u16string Cut(std::u16string text, size_t capacity) {
  if (text.size() > capacity) text.resize(capacity);
  return text;
}

// ---- upper list ----------------------------------------------------------------

// Adds the four rows of the entry at `at`; the first entry's cells are editable.
void AddEntryRows(Document& doc, uint64_t at, int32_t k) {
  // Reads the entry's 8-byte header (length, revision, type) and the first byte of the certificate
  // at at+8, the one byte the Certificate row shows.
  const FileImage& image = doc.image;
  const uint32_t length = image.U32(at);
  const uint16_t revision = image.U16(at + 4);
  const uint16_t type = image.U16(at + 6);
  const uint8_t first = image.U8(at + 8);
  // Only the rows of the first entry (k == 0) become editable field rows; later entries are plain
  // rows in the upper list.
  const bool editable = k == 0;
  const auto add = [&](int32_t row, std::u16string_view member, std::u16string value, std::u16string_view comment,
                       CellField field) {
    if (editable) AddFieldRow(doc, row, member, value, comment, field);
    else AddRow(doc, ListId::Upper, row, member, value, comment);
  };
  // Rows are numbered k to k+3, so entry n occupies rows 4n to 4n+3.
  add(k, u"Length", Hex4(length), u"", CellField::Number(at, 4));
  add(k + 1, u"Revision", Hex4(revision), u"", CellField::Number(at + 4, 2));
  add(k + 2, u"CertificateType", Hex4(type), CertificateTypeName(type), CellField::Number(at + 6, 2));
  add(k + 3, u"Certificate", Hex2(first), u"", {at + 8, 1, FieldEncoding::RawByte, 0});
}

// The table walk: each entry starts dwLength bytes after the previous one.
// An entry shorter than its own header, or one that runs past the file, is
// the last one shown, so a table of tiny entries cannot multiply rows.
void ShowCertificateTable(Document& doc, uint64_t address, uint64_t size) {
  // The Value and Comment columns stay narrow here; the lower list gets its own widths in
  // ShowVerdictAndSignature.
  doc.upper.SetColumns({{u"Indx", 0}, {u"Member", 100}, {u"Value", 100}, {u"Comment", 150}});
  const FileImage& image = doc.image;
  // `address` is used directly as a file position, with no RVA conversion.
  const uint64_t end = address + size;
  uint64_t at = address;
  int32_t k = 0;
  // A do-while shows the first entry even when `size` is zero but the address is not.
  do {
    // The header must lie in the file itself, not in the buffer's padding.
    if (!image.SafeRange(at, kReadableEntry) || !image.InFile(at, kEntryHeader)) break;
    AddEntryRows(doc, at, k);
    const uint32_t length = image.U32(at);
    // A length below 8 would never move `at` past the header (0 would repeat the same entry
    // forever), so the walk stops after showing that entry. Example: length 0x10 at 0x400 moves to
    // 0x410.
    if (length < kEntryHeader || at + length > image.Size()) break;
    at += length;
    k += 4;
  } while (at < end);
}

// ---- lower list ----------------------------------------------------------------

class LowerRows {
 public:
  // `next` is the first lower-list row these rows take; each Add uses one number and advances it.
  LowerRows(Document& doc, int32_t next) : doc_(doc), next_(next) {}
  void Add(std::u16string_view member, std::u16string value = {}, std::u16string_view comment = {}) {
    // Every lower-list value is cut to 339 UTF-16 units before it is added.
    AddRow(doc_, ListId::Lower, next_++, member, Cut(std::move(value), kValueCapacity), comment);
  }
  void Blank() { Add(u""); }
  int32_t Next() const { return next_; }

 private:
  Document& doc_;
  int32_t next_;
};

void AddOpusRows(LowerRows& rows, const SignerFacts& signer) {
  // None of the three program-information rows appear unless the signer's program information was
  // decoded.
  if (!signer.opusDecoded) return;
  if (signer.programName) rows.Add(u"Program Name", *signer.programName);
  if (signer.publisherLink) rows.Add(u"Publisher Link", *signer.publisherLink);
  if (signer.moreInfoLink) rows.Add(u"MoreInfo Link", *signer.moreInfoLink);
}

// Serial number, then the issuer when it has a name, then (only after the
// issuer) the subject; true when both names were shown.
bool AddNameRows(LowerRows& rows, const CertificateFacts& certificate) {
  rows.Add(u"Serial Number", SerialNumberText(certificate.serial));
  // Without an issuer name, the subject is not shown even when it is known, and the caller sees
  // false.
  if (!certificate.issuer) return false;
  rows.Add(u"Issuer Name", *certificate.issuer);
  if (!certificate.subject) return false;
  rows.Add(u"Subject Name", *certificate.subject);
  return true;
}

void AddTimeStampRows(LowerRows& rows, std::u16string_view header, const TimeStampFacts& stamp) {
  rows.Blank();
  rows.Add(header);
  // The result is ignored here, so a time-stamp's time still follows a certificate that lacks a
  // subject.
  if (stamp.certificate) AddNameRows(rows, *stamp.certificate);
  if (stamp.time) {
    // A time that LocalTimeText cannot convert gives an empty string, and no row is added.
    if (std::u16string text = LocalTimeText(*stamp.time); !text.empty()) rows.Add(u"TimeDateStamp", std::move(text));
  }
}

void AddRfc3161Rows(LowerRows& rows, const SignerFacts& signer) {
  // The heading is added only when there is something under it: a certificate or a time.
  if (signer.rfc3161 && (signer.rfc3161->certificate || signer.rfc3161->time))
    AddTimeStampRows(rows, u"TimeStamp Certificate (RFC 3161):", *signer.rfc3161);
}

void AddCounterSignerRows(LowerRows& rows, const SignerFacts& signer) {
  // A counter-signer with only a time and no certificate adds nothing.
  if (signer.counterSigner && signer.counterSigner->certificate)
    AddTimeStampRows(rows, u"TimeStamp Certificate:", *signer.counterSigner);
}

void AddPrimaryRows(LowerRows& rows, const SignerFacts& signer) {
  AddOpusRows(rows, signer);
  if (!signer.certificate) return;
  rows.Blank();
  rows.Add(u"Signer Certificate:");
  // Counter-signer rows follow only when both the issuer and the subject were shown.
  if (AddNameRows(rows, *signer.certificate)) AddCounterSignerRows(rows, signer);
}

void AddNestedRows(LowerRows& rows, const SignerFacts& signer) {
  rows.Blank();
  // The nested signature's heading carries its digest name, or the raw identifier when the digest
  // is unknown.
  rows.Add(u"Nested Signature:", DigestName(signer.digestOid));
  AddOpusRows(rows, signer);
  if (signer.certificate) AddNameRows(rows, *signer.certificate);
  AddCounterSignerRows(rows, signer);
  AddRfc3161Rows(rows, signer);
}

void ShowVerdictAndSignature(Document& doc) {
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 135}, {u"Value", 400}, {u"Comment", 400}});
  const platform::FileSignature signature = platform::CheckFileSignature(doc.path);
  const ValidityText validity = ValidityOf(signature.verdict);
  // Row 0 holds the verdict for the file on disk and row 1 is a separator, so the signature rows
  // start at 2.
  AddRow(doc, ListId::Lower, 0, u"Validity", validity.text, u"");
  if (validity.mark) MarkCell(doc, 0, 0, *validity.mark);
  AddRow(doc, ListId::Lower, 1, u"", u"", u"");
  // When the check returns no facts, the lower list ends after the verdict and the blank row.
  if (signature.facts) AddSignatureRows(doc, *signature.facts, 2);
}

}  // namespace

std::u16string_view CertificateTypeName(uint16_t type) {
  switch (type) {
    case 1: return u"X509";
    case 2: return u"PKCS_SIGNED_DATA";
    case 4: return u"TS_STACK_SIGNED";
    default: return u"";
  }
}

ValidityText ValidityOf(const platform::TrustVerdict& verdict) {
  using namespace platform;
  // Unavailability is tested before the status, whatever the status value holds.
  if (!verdict.serviceAvailable) return {u"Trust verification unavailable", kOrangeMark};
  switch (verdict.status) {
    case kTrustOk: return {u"SIGNED & VERIFIED", std::nullopt};
    case kTrustAdminPolicy: return {u"Disabled by admin policy", kOrangeMark};
    case kTrustSubjectNotTrusted:
    case kTrustUntrustedRoot:
    case kTrustChaining: return {u"Signature present but not trusted", kOrangeMark};
    case kTrustExplicitDistrust: return {u"Signature present but disallowed", kOrangeMark};
    case kTrustNoSignature:
      // With a no-signature status, `lastError` decides the result: only these three errors mean
      // "Not signed", and any other gives the unmarked error text.
      if (verdict.lastError == kTrustNoSignature || verdict.lastError == kTrustSubjectFormUnknown ||
          verdict.lastError == kTrustProviderUnknown)
        return {u"Not signed", kRedMark};
      return {u"Error occured", std::nullopt};
    // Any status not listed above is reported as broken.
    default: return {u"Broken", kRedMark};
  }
}

std::u16string SerialNumberText(std::span<const uint8_t> bigEndian) {
  std::u16string text;
  for (const uint8_t byte : bigEndian) {
    // Each byte adds three characters, so 85 bytes fill the 255 exactly: at 255 characters, 255+3
    // > 255 stops the loop.
    if (text.size() + 3 > kSerialCapacity) break;
    text += u' ';
    text += Hex2(byte);
  }
  return text;
}

std::u16string LocalTimeText(int64_t unixSeconds) {
  const auto local = platform::LocalCivilTime(unixSeconds);
  if (!local) return {};
  // Keeps the last two decimal digits: 7 gives "07", and 123 gives "23".
  const auto two = [](int v) { return std::u16string{static_cast<char16_t>(u'0' + v / 10 % 10), static_cast<char16_t>(u'0' + v % 10)}; };
  std::u16string year = Dec(local->year);
  while (year.size() < 4) year.insert(year.begin(), u'0');
  return year + u'/' + two(local->month) + u'/' + two(local->day) + u' ' + two(local->hour) + u':' + two(local->minute) +
         u':' + two(local->second);
}

std::u16string DigestName(std::string_view oid) {
  struct Known {
    std::string_view oid;
    std::u16string_view name;
  };
  static constexpr std::array<Known, 6> kKnown = {{{"1.2.840.113549.2.5", u"MD5"},
                                                   {"1.3.14.3.2.26", u"SHA1"},
                                                   {"2.16.840.1.101.3.4.2.1", u"SHA256"},
                                                   {"2.16.840.1.101.3.4.2.2", u"SHA384"},
                                                   {"2.16.840.1.101.3.4.2.3", u"SHA512"},
                                                   {"1.2.840.113549.1.1.5", u"SHA1"}}};
  for (const auto& known : kKnown)
    if (known.oid == oid) return std::u16string(known.name);
  // An identifier not in the table is shown as its own text, widened to UTF-16.
  return Widen(oid);
}

int32_t AddSignatureRows(Document& doc, const platform::SignatureFacts& facts, int32_t next) {
  LowerRows rows(doc, next);
  AddPrimaryRows(rows, facts.primary);
  // The primary signer's RFC 3161 time-stamp comes after its counter-signer rows; each nested
  // signature then repeats the same pattern under its own heading.
  AddRfc3161Rows(rows, facts.primary);
  for (const auto& nested : facts.nested) AddNestedRows(rows, nested);
  // The returned number is one past the last row added, or `next` if nothing was added.
  return rows.Next();
}

void ShowCertificateView(Document& doc) {
  const auto layout = LocateHeaders(doc.image);
  if (!layout) return;
  // Each data-directory entry is 8 bytes, an address word and a size word, so directory 4 starts
  // 32 bytes into the table.
  const uint64_t entry = layout->dataDirectories + uint64_t{kSecurityDirectory} * 8;
  const auto address = doc.image.Read<uint32_t>(entry);
  const auto size = doc.image.Read<uint32_t>(entry + 4);
  // The view stays empty when either word is unreadable or both are zero. A single zero word still
  // lets the table walk run.
  if (!address || !size || (*address == 0 && *size == 0)) return;
  ShowCertificateTable(doc, *address, *size);
  ShowVerdictAndSignature(doc);
}

}  // namespace torv
