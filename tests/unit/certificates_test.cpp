// The certificate view: the table walk on crafted tables, the verdict texts,
// the signature rows, the Authenticode digest, and (natively, where
// osslsigncode and openssl can sign test files) the verdict and the facts of
// files signed at test time with throwaway keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoders/authenticode.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "platform/der_reader.h"
#include "platform/platform.h"
#include "platform/signature.h"
#include "tests/support/pe_builder.h"
#include "views/directories/certificates.h"
#include "views/views.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace torv {
namespace {

using platform::TrustVerdict;
using test::Bytes;
using test::FilledSection;
using test::PeBuilder;
using test::Put16;
using test::Put32;

// Column indexes shared by the upper and lower lists; column 0 holds the row index.
constexpr size_t kMember = 1;
constexpr size_t kValue = 2;
constexpr size_t kComment = 3;

// One certificate-table entry: an 8-byte header of length, revision and type, then the body. The
// length is written as given and is not derived from the body, so tests can make it disagree with
// the bytes that follow.
Bytes Entry(uint32_t length, uint16_t revision, uint16_t type, Bytes body) {
  Bytes e(8, 0);
  Put32(e, 0, length);
  Put16(e, 4, revision);
  Put16(e, 6, type);
  e.insert(e.end(), body.begin(), body.end());
  return e;
}

// The base image for most tests: a PE32 with a .text filled with 0xCC and a .data filled with
// 0x11.
PeBuilder Sample() {
  return PeBuilder::Pe32().AddSection(FilledSection(".text", 0x60000020, 0xCC)).AddSection(FilledSection(".data", 0xC0000040, 0x11));
}

// The sample with `table` appended at the next multiple of 8; the directory
// names `size` bytes (the table's size when 0).
Bytes WithTable(const Bytes& table, uint32_t size = 0, PeBuilder b = Sample()) {
  const Bytes plain = b.Build();
  // Rounds the file size up to 8, e.g. 0x1203 becomes 0x1208; the padding bytes are zero.
  const uint32_t at = static_cast<uint32_t>((plain.size() + 7) / 8 * 8);
  Bytes tail(at - plain.size(), 0);
  tail.insert(tail.end(), table.begin(), table.end());
  // Directory 4 holds the table's file offset, not an RVA, so the table goes straight after the
  // built file.
  return b.Directory(4, at, size ? size : static_cast<uint32_t>(table.size())).AppendData(tail).Build();
}

// The view is built by selecting the security node of a document opened from a temporary file, as
// a user would.
Document ShowSecurity(const Bytes& bytes, const std::string& name) {
  Document doc;
  const std::string path = test::WriteTempFile(name, bytes);
  OpenDocument(doc, Utf8ToUtf16(path));
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_SECURITY"));
  return doc;
}

// Each visible row as its four cell texts: index, member, value, comment.
std::vector<std::vector<std::u16string>> Rows(const ResultList& list) {
  std::vector<std::vector<std::u16string>> rows;
  for (size_t i = 0; i < list.VisibleCount(); ++i)
    rows.push_back({list.CellText(i, 0), list.CellText(i, kMember), list.CellText(i, kValue), list.CellText(i, kComment)});
  return rows;
}

// ---- the table walk ------------------------------------------------------------

TEST(CertificateTable, TwoEntriesFollowEachOtherByTheirLengthWithoutRounding) {
  // The first entry claims 13 bytes, 8 of header and 5 of body, so the second starts at an offset
  // that is not a multiple of 8. Both appear in the expected rows, so the walk adds the length
  // without rounding. The Certificate row shows only the first body byte.
  Bytes table = Entry(13, 0x0200, 2, {0x30, 1, 2, 3, 4});
  const Bytes second = Entry(12, 0x0100, 1, {0x5A, 0, 0, 0});
  table.insert(table.end(), second.begin(), second.end());
  const Document doc = ShowSecurity(WithTable(table), "cert-two.exe");
  EXPECT_EQ(doc.nodeId, 0x10B);
  const auto& columns = doc.upper.Columns();
  ASSERT_EQ(columns.size(), 4u);
  // The index column's width is not checked; the other three are.
  EXPECT_EQ(columns[1].width, 100);
  EXPECT_EQ(columns[2].width, 100);
  EXPECT_EQ(columns[3].width, 150);
  const std::vector<std::vector<std::u16string>> expected = {
      {u"0", u"Length", u"000D", u""},          {u"1", u"Revision", u"0200", u""},
      {u"2", u"CertificateType", u"0002", u"PKCS_SIGNED_DATA"}, {u"3", u"Certificate", u"30", u""},
      {u"4", u"Length", u"000C", u""},          {u"5", u"Revision", u"0100", u""},
      {u"6", u"CertificateType", u"0001", u"X509"}, {u"7", u"Certificate", u"5A", u""}};
  EXPECT_EQ(Rows(doc.upper), expected);
}

// Type 3, 0 and 0xFFFF have no name. The same text must appear both from CertificateTypeName and
// in the comment cell of the CertificateType row.
TEST(CertificateTable, TypeNames) {
  const struct {
    uint16_t type;
    std::u16string_view name;
  } cases[] = {{1, u"X509"}, {2, u"PKCS_SIGNED_DATA"}, {3, u""}, {4, u"TS_STACK_SIGNED"}, {0, u""}, {0xFFFF, u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(CertificateTypeName(c.type), c.name) << c.type;
    const Document doc = ShowSecurity(WithTable(Entry(16, 0x200, c.type, Bytes(8, 0x30))), "cert-type.exe");
    ASSERT_GE(doc.upper.VisibleCount(), 3u);
    EXPECT_EQ(doc.upper.CellText(2, kComment), c.name) << c.type;
  }
}

// Where the walk ends: the rows of the last entry shown stay.
TEST(CertificateTable, WalkEnds) {
  // Each entry yields four rows, so the row count tells how many entries the walk showed.
  const struct {
    const char* what;
    Bytes table;
    uint32_t directorySize;
    size_t rows;
  } cases[] = {
      {"a zero length ends after its rows", [] {
         // The zero-length entry still shows its 4 rows, but the well-formed entry after it is
         // never reached.
         Bytes t = Entry(0, 0x200, 2, Bytes(8, 0x30));
         const Bytes more = Entry(16, 0x200, 2, Bytes(8, 0x30));
         t.insert(t.end(), more.begin(), more.end());
         return t;
       }(), 0, 4},
      {"an entry shorter than its header ends the walk", [] {
         Bytes t;
         // 4096 entries of length 1 (less than the 8-byte header): only the first one's rows
         // appear, so the walk neither loops nor keeps going.
         for (int i = 0; i < 4096; ++i) {
           const Bytes tiny = Entry(1, 0x200, 2, {});
           t.insert(t.end(), tiny.begin(), tiny.end());
         }
         return t;
       }(), 0, 4},
      {"an entry running past the file is the last", [] {
         // The entry claims far more bytes than the file has. The directory size is larger still,
         // so the file's end, not the directory, ends the walk after this one entry.
         Bytes t = Entry(0x7FFFFFF0, 0x200, 2, Bytes(8, 0x30));
         return t;
       }(), 0x7FFFFFF8, 4},
      {"the directory size bounds the walk", [] {
         // A directory size of 32 covers two of the three 16-byte entries: 8 rows.
         Bytes t;
         for (int i = 0; i < 3; ++i) {
           const Bytes e = Entry(16, 0x200, 1, Bytes(8, 0x41));
           t.insert(t.end(), e.begin(), e.end());
         }
         return t;
       }(), 32, 8},
      {"a directory size that wraps past 4 GiB stops at the file's end", [] {
         // Offset plus this size exceeds 32 bits; the walk bounds itself by the file's end and
         // shows all three entries, 12 rows.
         Bytes t;
         for (int i = 0; i < 3; ++i) {
           const Bytes e = Entry(16, 0x200, 1, Bytes(8, 0x41));
           t.insert(t.end(), e.begin(), e.end());
         }
         return t;
       }(), 0xFFFFFFF0, 12},
  };
  for (const auto& c : cases) {
    const Document doc = ShowSecurity(WithTable(c.table, c.directorySize), "cert-walk.exe");
    EXPECT_EQ(doc.upper.VisibleCount(), c.rows) << c.what;
  }
}

TEST(CertificateTable, DirectoryOutsideTheFileShowsNoEntries) {
  // The directory points far past the file's end; the node is still selected but shows no rows.
  const Bytes bytes = Sample().Directory(4, 0x7FFFFF00, 0x100).Build();
  const Document doc = ShowSecurity(bytes, "cert-outside.exe");
  EXPECT_EQ(doc.nodeId, 0x10B);
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
}

TEST(CertificateTable, EmptyDirectoryReturnsAtOnce) {
  // Loaded from memory with no table, then the view is called directly on a cleared list: it adds
  // nothing and creates no lower list.
  Document doc;
  LoadDocument(doc, u"no-such-file.exe", Sample().Build());
  doc.upper.Clear();
  doc.nodeId = 0x10B;
  ShowCertificateView(doc);
  EXPECT_EQ(doc.upper.VisibleCount(), 0u);
  EXPECT_FALSE(doc.lowerExists);
}

TEST(CertificateTable, FirstEntryCellsWriteTheirFields) {
  Bytes table = Entry(16, 0x200, 2, Bytes(8, 0x30));
  const Bytes second = Entry(16, 0x200, 1, Bytes(8, 0x41));
  table.insert(table.end(), second.begin(), second.end());
  const Bytes bytes = WithTable(table);
  // The same table offset that WithTable computes.
  const uint64_t at = (Sample().Build().size() + 7) / 8 * 8;
  const struct {
    int32_t row;
    std::u16string_view text;
    uint64_t offset;
    unsigned width;
    uint64_t expected;
  } cases[] = {{0, u"12345678", at, 4, 0x12345678}, {1, u"ABCD", at + 4, 2, 0xABCD},
               {2, u"0004", at + 6, 2, 4},          {3, u"1FF", at + 8, 1, 0xFF}};
  // Each case starts from a fresh document, writes one cell of the first entry, and reads the
  // field back as little-endian bytes.
  for (const auto& c : cases) {
    Document doc = ShowSecurity(bytes, "cert-edit.exe");
    ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, c.row, kValue, c.text)) << c.row;
    uint64_t value = 0;
    for (unsigned i = 0; i < c.width; ++i) value |= uint64_t{doc.image.U8(c.offset + i)} << (8 * i);
    EXPECT_EQ(value, c.expected) << c.row;
    // For the Certificate row, "1FF" must land as one byte 0xFF and leave the next body byte 0x30
    // untouched; for other rows the check is trivially true.
    EXPECT_EQ(doc.image.U8(c.offset + c.width), c.row == 3 ? 0x30 : doc.image.U8(c.offset + c.width)) << c.row;
  }
  Document doc = ShowSecurity(bytes, "cert-edit.exe");
  // Row 4 is the second entry's Length; writes are refused there.
  EXPECT_FALSE(WriteCellValue(doc, ListId::Upper, 4, kValue, u"99")) << "only the first entry is editable";
}

// ---- verdict and texts ---------------------------------------------------------

TEST(CertificateVerdict, TextsAndMarks) {
  using namespace platform;
  // Each verdict holds availability, a status and a further code. With kTrustNoSignature, that
  // further code decides between "Not signed" and "Error occured". No mark means no colour for the
  // row.
  const struct {
    TrustVerdict verdict;
    std::u16string_view text;
    std::optional<Colour> mark;
  } cases[] = {
      {{true, kTrustOk, 0}, u"SIGNED & VERIFIED", std::nullopt},
      {{true, kTrustAdminPolicy, 0}, u"Disabled by admin policy", kOrangeMark},
      {{true, kTrustSubjectNotTrusted, 0}, u"Signature present but not trusted", kOrangeMark},
      {{true, kTrustUntrustedRoot, kTrustUntrustedRoot}, u"Signature present but not trusted", kOrangeMark},
      {{true, kTrustChaining, kTrustChaining}, u"Signature present but not trusted", kOrangeMark},
      {{true, kTrustNoSignature, kTrustNoSignature}, u"Not signed", kRedMark},
      {{true, kTrustNoSignature, kTrustSubjectFormUnknown}, u"Not signed", kRedMark},
      {{true, kTrustNoSignature, kTrustProviderUnknown}, u"Not signed", kRedMark},
      {{true, kTrustNoSignature, kTrustAsn1BadTag}, u"Error occured", std::nullopt},
      {{true, kTrustExplicitDistrust, 0}, u"Signature present but disallowed", kOrangeMark},
      {{true, kTrustBadDigest, 0}, u"Broken", kRedMark},
      {{true, kTrustExpired, 0}, u"Broken", kRedMark},
      {{true, 0x12345678, 0}, u"Broken", kRedMark},
      // A trust service that cannot be reached never reads as a good signature.
      {{false, kTrustOk, 0}, u"Trust verification unavailable", kOrangeMark},
  };
  for (const auto& c : cases) {
    const ValidityText validity = ValidityOf(c.verdict);
    EXPECT_EQ(validity.text, c.text) << std::hex << c.verdict.status;
    EXPECT_EQ(validity.mark, c.mark) << std::hex << c.verdict.status;
  }
}

TEST(CertificateVerdict, SerialNumberText) {
  // Each byte becomes a space and two hex digits.
  EXPECT_EQ(SerialNumberText(std::vector<uint8_t>{0x03, 0x02, 0x01}), u" 03 02 01");
  EXPECT_EQ(SerialNumberText({}), u"");
  const std::vector<uint8_t> long_(100, 0xAB);
  const std::u16string text = SerialNumberText(long_);
  // 100 bytes would need 300 characters; the text is cut at 255.
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 6), u" AB AB");
  const uint8_t padded[] = {0x00, 0xA1, 0xB2};
  // DER's leading zero is dropped only when the next byte has its top bit set: 00 A1 loses it, 00
  // 71 keeps both bytes.
  const auto digits = der::WithoutPadByte(padded);
  EXPECT_EQ(SerialNumberText(digits), u" A1 B2");
  const uint8_t notPadded[] = {0x00, 0x71};
  EXPECT_EQ(der::WithoutPadByte(notPadded).size(), 2u);
}

TEST(CertificateVerdict, ValuesAreCutAtTheirCapacity) {
  platform::SignatureFacts facts;
  // Without opusDecoded the program name row is not shown, so it is set to reach the value cut.
  facts.primary.opusDecoded = true;
  facts.primary.programName = std::u16string(1000, u'p');
  facts.primary.certificate = platform::CertificateFacts{{1}, std::u16string(400, u'i'), u"subject"};
  Document doc;
  PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 135}, {u"Value", 400}, {u"Comment", 400}});
  AddSignatureRows(doc, facts, 2);
  ASSERT_GE(doc.lower.VisibleCount(), 6u);
  // Row 0 is Program Name; the 1000-character value is cut to 339 characters. Row 4 is Issuer Name
  // after the blank, header and serial rows, and its 400 characters are cut the same.
  EXPECT_EQ(doc.lower.CellText(0, kValue).size(), 339u);
  EXPECT_EQ(doc.lower.CellText(4, kMember), u"Issuer Name");
  EXPECT_EQ(doc.lower.CellText(4, kValue).size(), 339u);
}

// Which rows the facts give: names only in order, counter-signer only after
// both signer names, the additions after the rows above.
TEST(CertificateVerdict, SignatureRows) {
  using platform::CertificateFacts;
  using platform::SignatureFacts;
  using platform::TimeStampFacts;
  const CertificateFacts signer{{0xA1}, u"Root", u"Signer"};
  const CertificateFacts stamper{{0x02}, u"Root", u"Stamper"};
  const TimeStampFacts stamp{stamper, 1700000000};
  using Rows = std::vector<std::pair<std::u16string, std::u16string>>;
  struct Case {
    const char* what;
    SignatureFacts facts;
    Rows rows;
  };
  std::vector<Case> cases;
  {
    SignatureFacts f;
    f.primary.opusDecoded = true;
    f.primary.programName = u"Prog";
    f.primary.publisherLink = u"pub";
    f.primary.moreInfoLink = u"more";
    f.primary.certificate = signer;
    f.primary.counterSigner = stamp;
    // Every field set: opus rows, a blank, the signer block, a blank, then the counter-signer
    // block with its time.
    cases.push_back({"all of the signer", f,
                     {{u"Program Name", u"Prog"}, {u"Publisher Link", u"pub"}, {u"MoreInfo Link", u"more"}, {u"", u""},
                      {u"Signer Certificate:", u""}, {u"Serial Number", u" A1"}, {u"Issuer Name", u"Root"},
                      {u"Subject Name", u"Signer"}, {u"", u""}, {u"TimeStamp Certificate:", u""},
                      {u"Serial Number", u" 02"}, {u"Issuer Name", u"Root"}, {u"Subject Name", u"Stamper"},
                      {u"TimeDateStamp", LocalTimeText(1700000000)}}});
  }
  {
    // Not decoded, so the program name is ignored. Without an issuer, the signer block stops after
    // the serial, and the counter-signer is dropped.
    SignatureFacts f;
    f.primary.programName = u"ignored without a decoded opus";
    f.primary.certificate = CertificateFacts{{0xA1}, std::nullopt, u"Signer"};
    f.primary.counterSigner = stamp;
    cases.push_back({"no issuer name: no subject, no counter-signer", f,
                     {{u"", u""}, {u"Signer Certificate:", u""}, {u"Serial Number", u" A1"}}});
  }
  {
    SignatureFacts f;
    // A counter-signer without a certificate shows nothing, while the RFC 3161 stamp shows its
    // full block.
    f.primary.counterSigner = TimeStampFacts{std::nullopt, 1700000000};
    f.primary.rfc3161 = stamp;
    cases.push_back({"no signer certificate; an RFC 3161 stamp still shows", f,
                     {{u"", u""}, {u"TimeStamp Certificate (RFC 3161):", u""}, {u"Serial Number", u" 02"},
                      {u"Issuer Name", u"Root"}, {u"Subject Name", u"Stamper"}, {u"TimeDateStamp", LocalTimeText(1700000000)}}});
  }
  {
    SignatureFacts f;
    f.primary.certificate = signer;
    platform::SignerFacts nested;
    // The nested signer's digest OID becomes the value of its header row.
    nested.digestOid = "1.3.14.3.2.26";
    nested.certificate = signer;
    // A stamp without a certificate shows only the header and the time, here the epoch.
    nested.rfc3161 = TimeStampFacts{std::nullopt, 0};
    f.nested.push_back(nested);
    cases.push_back({"a nested signature", f,
                     {{u"", u""}, {u"Signer Certificate:", u""}, {u"Serial Number", u" A1"}, {u"Issuer Name", u"Root"},
                      {u"Subject Name", u"Signer"}, {u"", u""}, {u"Nested Signature:", u"SHA1"},
                      {u"Serial Number", u" A1"}, {u"Issuer Name", u"Root"}, {u"Subject Name", u"Signer"}, {u"", u""},
                      {u"TimeStamp Certificate (RFC 3161):", u""}, {u"TimeDateStamp", LocalTimeText(0)}}});
  }
  for (const auto& c : cases) {
    Document doc;
    PrepareLowerList(doc, {{u"Indx", 0}, {u"Member", 135}, {u"Value", 400}, {u"Comment", 400}});
    // Rows are numbered from the given start, 2 here, and the return is the next free index, so
    // callers can append more rows after these.
    const int32_t next = AddSignatureRows(doc, c.facts, 2);
    Rows rows;
    for (size_t i = 0; i < doc.lower.VisibleCount(); ++i) {
      EXPECT_EQ(doc.lower.IndexAt(i), static_cast<int32_t>(i + 2)) << c.what;
      rows.emplace_back(doc.lower.CellText(i, kMember), doc.lower.CellText(i, kValue));
    }
    EXPECT_EQ(rows, c.rows) << c.what;
    EXPECT_EQ(next, static_cast<int32_t>(c.rows.size() + 2)) << c.what;
  }
}

TEST(CertificateVerdict, DigestNames) {
  // Known OIDs map to names; any other comes back as its dotted text.
  EXPECT_EQ(DigestName("2.16.840.1.101.3.4.2.1"), u"SHA256");
  EXPECT_EQ(DigestName("1.3.14.3.2.26"), u"SHA1");
  EXPECT_EQ(DigestName("1.2.3.4"), u"1.2.3.4");
}

// ---- DER pieces ----------------------------------------------------------------

TEST(DerReader, Times) {
  // Two-digit UTCTime years 49 and below are 20xx, 50 and above are 19xx, hence the end of 2049
  // and a negative value for 1950. Fractional seconds are dropped. A missing Z, a short text,
  // month 13, a non-digit or a non-time tag all give nothing.
  const struct {
    uint8_t tag;
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {der::kUtcTime, "231114221320Z", 1700000000},
      {der::kUtcTime, "491231235959Z", 2524607999},
      {der::kUtcTime, "500101000000Z", -631152000},
      {der::kGeneralizedTime, "20231114221320Z", 1700000000},
      {der::kGeneralizedTime, "20210912094734.813Z", 1631440054},
      {der::kGeneralizedTime, "20231114221320", std::nullopt},
      {der::kGeneralizedTime, "2023111422132Z", std::nullopt},
      {der::kGeneralizedTime, "20231314221320Z", std::nullopt},
      {der::kGeneralizedTime, "2023111422x320Z", std::nullopt},
      {der::kOctetString, "20231114221320Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string_view text(c.text);
    EXPECT_EQ(der::ParseTime(c.tag, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}), c.seconds) << c.text;
  }
}

TEST(DerReader, RejectsLengthsPastTheEnd) {
  // Refused: a tag without a length, content shorter than its length, a four-byte length beyond
  // the data, a five-byte length, a high tag number, and an indefinite length.
  const std::vector<std::vector<uint8_t>> bad = {{0x30}, {0x30, 0x05, 0x01}, {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0},
                                                 {0x30, 0x85, 1, 1, 1, 1, 1}, {0x1F, 0x01, 0x00}, {0x30, 0x80, 0, 0}};
  for (const auto& bytes : bad) {
    der::Reader reader(bytes);
    EXPECT_FALSE(reader.Next()) << bytes.size();
  }
  // A one-byte long-form length of 2 around an empty element: content is 2 bytes, the whole
  // element 5, then an empty OCTET STRING ends the input.
  const std::vector<uint8_t> good = {0x30, 0x81, 0x02, 0x05, 0x00, 0x04, 0x00};
  der::Reader reader(good);
  const auto sequence = reader.Next();
  ASSERT_TRUE(sequence);
  EXPECT_EQ(sequence->content.size(), 2u);
  EXPECT_EQ(sequence->whole.size(), 5u);
  EXPECT_TRUE(reader.Expect(der::kOctetString));
  EXPECT_TRUE(reader.AtEnd());
  // A plain sequence is not a TSTInfo, so no time comes out.
  EXPECT_FALSE(der::TstInfoTime(good));
}

TEST(DerReader, OpusInformation) {
  // [0] { [0] BMPString "Ab" }, [1] { [0] URL "u" }, [2] { [2] { [1] IA5 "f" } }
  const std::vector<uint8_t> all = {0x30, 0x15, 0xA0, 0x06, 0x80, 0x04, 0x00, 0x41, 0x00, 0x62, 0xA1, 0x03,
                                    0x80, 0x01, 0x75, 0xA2, 0x06, 0xA2, 0x04, 0x81, 0x02, 0x66, 0x67};
  // The program name is a BMPString, so its bytes are big-endian UTF-16 pairs.
  const auto opus = der::ParseOpusInfo(all);
  ASSERT_TRUE(opus);
  EXPECT_EQ(opus->programName, u"Ab");
  EXPECT_EQ(opus->moreInfoLink, u"u");
  EXPECT_EQ(opus->publisherLink, u"fg");
  // A moniker link counts as absent; an empty sequence decodes with nothing.
  const std::vector<uint8_t> moniker = {0x30, 0x04, 0xA1, 0x02, 0xA1, 0x00};
  const auto withMoniker = der::ParseOpusInfo(moniker);
  ASSERT_TRUE(withMoniker);
  EXPECT_FALSE(withMoniker->moreInfoLink);
  EXPECT_FALSE(withMoniker->programName);
  // The outer length claims more than the four bytes present.
  const std::vector<uint8_t> truncated = {0x30, 0x15, 0xA0, 0x06};
  EXPECT_FALSE(der::ParseOpusInfo(truncated));
}

// Short-form length below 128, otherwise the two-byte long form, so content must stay under 65536
// bytes.
std::vector<uint8_t> Tlv(uint8_t tag, std::vector<uint8_t> content) {
  std::vector<uint8_t> out = {tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(content.size() >> 8));
    out.push_back(static_cast<uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Joins the encodings in order.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A certificate reduced to what the token walk reads: version, serial,
// signature algorithm, issuer.
std::vector<uint8_t> MiniCertificate(const std::vector<uint8_t>& serial, const std::vector<uint8_t>& issuer) {
  // A Certificate SEQUENCE wrapping a TBSCertificate SEQUENCE of [0] version 2, the serial
  // INTEGER, an empty algorithm SEQUENCE and the issuer.
  return Tlv(0x30, Tlv(0x30, Cat({Tlv(0xA0, Tlv(0x02, {2})), Tlv(0x02, serial), Tlv(0x30, {}), issuer})));
}

TEST(DerReader, TimeStampTokenFindsItsSignerAndTime) {
  const std::string_view genTime = "20231114221320Z";
  // A TSTInfo with version, policy OID, empty imprint, serial 5 and a GeneralizedTime.
  const auto tstInfo = Tlv(0x30, Cat({Tlv(0x02, {1}), Tlv(0x06, {0x2A, 0x03}), Tlv(0x30, {}), Tlv(0x02, {5}),
                                      Tlv(0x18, std::vector<uint8_t>(genTime.begin(), genTime.end()))}));
  const auto issuer = Tlv(0x30, Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, {0x55, 0x04, 0x03}), Tlv(0x0C, {'T', 'S', 'A'})}))));
  const auto otherIssuer = Tlv(0x30, {});
  const auto wanted = MiniCertificate({0x00, 0x81}, issuer);
  // The certificates hold a non-certificate choice, a certificate with the right serial but
  // another issuer, and one with the right issuer but another serial, before the wanted one. Only
  // a match on both issuer and serial may be picked.
  const auto certificates = Tlv(0xA0, Cat({Tlv(0xA1, {1, 2, 3}), MiniCertificate({0x00, 0x81}, otherIssuer),
                                           MiniCertificate({0x01}, issuer), wanted}));
  // The first SignerInfo names its signer by issuer and serial.
  const auto signerInfos = Tlv(0x31, Tlv(0x30, Cat({Tlv(0x02, {1}), Tlv(0x30, Cat({issuer, Tlv(0x02, {0x00, 0x81})}))})));
  const auto encapsulated = Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x04}), Tlv(0xA0, Tlv(0x04, tstInfo))}));
  const auto signedData = Tlv(0x30, Cat({Tlv(0x02, {3}), Tlv(0x31, {}), encapsulated, certificates, signerInfos}));
  const auto token = Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x05}), Tlv(0xA0, signedData)}));
  const auto parsed = der::ParseTimeStampToken(token);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->time, 1700000000);
  ASSERT_EQ(parsed->signerCertificate.size(), wanted.size());
  EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), parsed->signerCertificate.begin()));
  // Every shorter prefix is refused or yields less, never more.
  for (size_t cut = 0; cut < token.size(); ++cut) {
    const auto part = der::ParseTimeStampToken(std::span<const uint8_t>(token.data(), cut));
    EXPECT_FALSE(part && !part->signerCertificate.empty()) << cut;
  }
}

// ---- the Authenticode digest ------------------------------------------------------

TEST(AuthenticodeDigest, PartsLeaveOutTheCheckSumTheEntryAndTheTable) {
  const Bytes table = Entry(16, 0x200, 2, Bytes(8, 0x30));
  const PeBuilder b = Sample();
  const Bytes bytes = WithTable(table, 0, b);
  const auto layout = LocateAuthenticodeLayout(bytes);
  ASSERT_TRUE(layout);
  // The checksum sits 64 bytes into the optional header, and the security entry is directory index
  // 4, so 32 bytes into the data directories.
  EXPECT_EQ(layout->checkSum, b.OptionalHeaderOffset() + 64u);
  ASSERT_TRUE(layout->securityEntry);
  EXPECT_EQ(*layout->securityEntry, b.DataDirectoryOffset() + 32u);
  ASSERT_TRUE(layout->tableOffset);
  // The table was appended last, so it ends at the file's end.
  EXPECT_EQ(*layout->tableOffset + layout->tableSize, bytes.size());
  const auto parts = AuthenticodeParts(bytes, *layout);
  // The hashed parts: up to the checksum, from after it to the security entry, and from after that
  // entry to the table.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].data(), bytes.data());
  EXPECT_EQ(parts[0].size(), layout->checkSum);
  EXPECT_EQ(parts[1].data(), bytes.data() + layout->checkSum + 4);
  EXPECT_EQ(parts[2].data(), bytes.data() + *layout->securityEntry + 8);
  EXPECT_EQ(parts[2].data() + parts[2].size(), bytes.data() + *layout->tableOffset);
  EXPECT_EQ(AuthenticodePadding(bytes, *layout), 0u);

  // Changing an excluded byte keeps the digest; any other byte changes it.
  const auto digest = AuthenticodeDigest(bytes, platform::DigestAlgorithm::Sha256);
  ASSERT_EQ(digest.size(), 32u);
  // Both ends of the checksum, the entry's size dword, a table byte, and the file's last byte,
  // which lies in the table.
  const uint64_t excluded[] = {layout->checkSum, layout->checkSum + 3, *layout->securityEntry + 4, *layout->tableOffset + 9,
                               bytes.size() - 1};
  for (const uint64_t at : excluded) {
    Bytes changed = bytes;
    changed[at] ^= 0xFF;
    // A changed entry would move the table, so entry bytes are flipped but not compared.
    if (at < *layout->securityEntry + 8 && at >= *layout->securityEntry) continue;  // the entry locates the table
    EXPECT_EQ(AuthenticodeDigest(changed, platform::DigestAlgorithm::Sha256), digest) << at;
  }
  // Bytes right next to each excluded range, which are hashed.
  const uint64_t included[] = {0, layout->checkSum - 1, layout->checkSum + 4, *layout->tableOffset - 1};
  for (const uint64_t at : included) {
    Bytes changed = bytes;
    changed[at] ^= 0xFF;
    EXPECT_NE(AuthenticodeDigest(changed, platform::DigestAlgorithm::Sha256), digest) << at;
  }
}

TEST(AuthenticodeDigest, FileWithoutTableIsPaddedToEightBytes) {
  Bytes bytes = Sample().AppendData({1, 2, 3}).Build();
  const auto layout = LocateAuthenticodeLayout(bytes);
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->tableOffset);
  // Zero padding to a multiple of 8: a size of 3 mod 8 gets 5 bytes, a multiple of 8 gets none.
  EXPECT_EQ(AuthenticodePadding(bytes, *layout), (8 - bytes.size() % 8) % 8);
  Bytes padded = bytes;
  padded.resize((bytes.size() + 7) / 8 * 8, 0);
  // Hashing the short file equals hashing it with real zero bytes appended.
  for (const auto algorithm : {platform::DigestAlgorithm::Sha1, platform::DigestAlgorithm::Sha256})
    EXPECT_EQ(AuthenticodeDigest(bytes, algorithm), AuthenticodeDigest(padded, algorithm));
}

TEST(AuthenticodeDigest, HostileHeaders) {
  const PeBuilder b = Sample();
  const Bytes good = b.Build();
  struct Case {
    const char* what;
    Bytes bytes;
    bool digest;
    bool table;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, false, false});
  Bytes farLfanew = good;
  // e_lfanew at 0x3C points past the end, so no layout is found.
  Put32(farLfanew, 0x3C, 0xFFFFFFF0);
  cases.push_back({"e_lfanew past the end", farLfanew, false, false});
  Bytes badMagic = good;
  Put16(badMagic, b.OptionalHeaderOffset(), 0x1234);
  cases.push_back({"unknown magic", badMagic, false, false});
  Bytes fewEntries = good;
  // The count before the data directories drops to 4, so there is no security entry. The digest is
  // still computed, but no table is found.
  Put32(fewEntries, b.DataDirectoryOffset() - 4, 4);
  cases.push_back({"four directory entries", fewEntries, true, false});
  Bytes tableBeyond = good;
  // A table reaching far past the file's end is ignored, but the file is still hashed.
  Put32(tableBeyond, b.DataDirectoryOffset() + 32, static_cast<uint32_t>(good.size() - 8));
  Put32(tableBeyond, b.DataDirectoryOffset() + 36, 0xFFFFFFF0);
  cases.push_back({"a table past the end", tableBeyond, true, false});
  Bytes tableInHeaders = good;
  // A table at 0x10 would overlap the headers before the excluded fields, so it is not used.
  Put32(tableInHeaders, b.DataDirectoryOffset() + 32, 0x10);
  Put32(tableInHeaders, b.DataDirectoryOffset() + 36, 0x10);
  cases.push_back({"a table before the excluded fields", tableInHeaders, true, false});
  for (const auto& c : cases) {
    const auto layout = LocateAuthenticodeLayout(c.bytes);
    EXPECT_EQ(layout && layout->tableOffset, c.table) << c.what;
    EXPECT_EQ(AuthenticodeDigest(c.bytes, platform::DigestAlgorithm::Sha256).size(), c.digest ? 32u : 0u) << c.what;
  }
}

// ---- verdicts both builds give for crafted tables ---------------------------------

std::u16string Validity(const Document& doc) {
  // The validity text is the first lower row's value.
  return doc.lower.VisibleCount() > 0 ? doc.lower.CellText(0, kValue) : u"<no lower list>";
}

TEST(CraftedSignatures, ATableWithoutASignatureIsNotSigned) {
  // An X.509-only table counts as unsigned: red mark on the validity row, and only two lower rows.
  const Document doc = ShowSecurity(WithTable(Entry(16, 0x200, 1, Bytes(8, 0x41))), "cert-x509-only.exe");
  EXPECT_EQ(Validity(doc), u"Not signed");
  EXPECT_EQ(doc.marks.Find(doc.nodeId, 0, 2), kRedMark);
  EXPECT_EQ(doc.lower.VisibleCount(), 2u);
}

TEST(CraftedSignatures, AGarbledSignatureIsBrokenWithoutRows) {
  // A type-2 body that is no valid signature is Broken, with no signer rows after it.
  const Document doc = ShowSecurity(WithTable(Entry(24, 0x200, 2, Bytes(16, 0x30))), "cert-garbled.exe");
  EXPECT_EQ(Validity(doc), u"Broken");
  EXPECT_EQ(doc.marks.Find(doc.nodeId, 0, 2), kRedMark);
  EXPECT_EQ(doc.lower.VisibleCount(), 2u);
}

TEST(CraftedSignatures, OnlyTheFirstEntryCounts) {
  // A PKCS #7 entry after an X.509 one is not the file's signature.
  Bytes table = Entry(16, 0x200, 1, Bytes(8, 0x41));
  const Bytes second = Entry(24, 0x200, 2, Bytes(16, 0x30));
  table.insert(table.end(), second.begin(), second.end());
  const Document doc = ShowSecurity(WithTable(table), "cert-x509-first.exe");
  EXPECT_EQ(Validity(doc), u"Not signed");
  // Both entries still appear in the upper list.
  EXPECT_EQ(doc.upper.VisibleCount(), 8u);
}

// ---- files signed here ---------------------------------------------------------

#ifndef _WIN32

std::vector<uint8_t> ReadAll(const std::string& path) {
  // An unreadable file gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// tests/support of the source tree: found upward from the test program (the
// build tree lies inside the source tree) or from this file's path.
std::string SupportDir() {
  std::error_code error;
  for (auto start : {std::filesystem::read_symlink("/proc/self/exe", error), std::filesystem::absolute(__FILE__, error)}) {
    // Climbs parent folders up to the root, looking for the fixture script.
    for (auto dir = start.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
      if (std::filesystem::exists(dir / "tests/support/make_signed_fixtures.sh")) return (dir / "tests/support").string();
  }
  return {};
}

// True only when the command exits with status 0; its output is discarded.
bool Runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The signed fixtures, made once per script and input version and kept under
// the temp folder (each test runs in a process of its own).
const std::string& FixtureDir() {
  // Built once per process; empty when a tool or the script is missing or signing fails, which
  // skips the signed-file tests.
  static const std::string dir = []() -> std::string {
    const std::string script = SupportDir() + "/make_signed_fixtures.sh";
    if (!std::filesystem::exists(script) || !Runs("command -v osslsigncode") || !Runs("command -v openssl")) return {};
    // Three bytes of overlay leave the file off a multiple of 8, so the
    // signing tool's padding is exercised.
    const PeBuilder b = Sample().AppendData({1, 2, 3});
    const Bytes input = b.Build();
    // The cache key covers the input image and both scripts, so any change to them gets a new
    // folder.
    Bytes key = input;
    for (const char* name : {"/make_signed_fixtures.sh", "/legacy_timestamp_server.py"}) {
      const auto bytes = ReadAll(SupportDir() + name);
      key.insert(key.end(), bytes.begin(), bytes.end());
    }
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/torv-signed-" +
                             Utf16ToUtf8(platform::Md5Hex(key)).substr(0, 16);
    // A done marker means an earlier process finished these fixtures.
    if (std::filesystem::exists(base + "/done")) return base;
    // Each process signs in its own work folder, so parallel tests never share half-written files.
    const std::string work = base + ".work-" + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    const std::string inputPath = work + "/input.exe";
    std::ofstream(inputPath, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    const std::string command = "sh '" + script + "' '" + inputPath + "' '" + work + "' " + std::to_string(b.RvaToFileOffset(0x1000) + 5);
    if (std::system((command + " >'" + work + "/log' 2>&1").c_str()) != 0) return {};
    std::error_code ignored;
    // Renaming publishes the folder in one step; if another process got there first, this copy is
    // removed and theirs is used.
    std::filesystem::rename(work, base, ignored);
    if (ignored) std::filesystem::remove_all(work, ignored);
    return std::filesystem::exists(base + "/done") ? base : std::string();
  }();
  return dir;
}

// Runs the view on a file with the given CA store (empty: the system's).
Document ShowFile(const std::string& path, const std::string& caFile = {}) {
  // SSL_CERT_FILE picks the trust store; it is unset after opening so later tests start clean.
  if (caFile.empty()) unsetenv("SSL_CERT_FILE");
  else setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  // Time rows are compared as UTC text.
  setenv("TZ", "UTC", 1);
  tzset();
  Document doc;
  EXPECT_EQ(OpenDocument(doc, Utf8ToUtf16(path)), OpenStatus::Opened) << path;
  SelectNode(doc, doc.tree.Find(u"DIRECTORY_ENTRY_SECURITY"));
  unsetenv("SSL_CERT_FILE");
  return doc;
}

Document ShowFixture(const std::string& name, const std::string& caFile = {}) {
  return ShowFile(FixtureDir() + "/" + name, caFile);
}

TEST(CertificateVerdict, LocalTimeFollowsTheTimeZone) {
  // EST5 is five hours behind UTC; the last case is the final second of year 9999.
  const struct {
    const char* zone;
    int64_t seconds;
    std::u16string_view text;
  } cases[] = {{"UTC", 1700000000, u"2023/11/14 22:13:20"},
               {"EST5", 1700000000, u"2023/11/14 17:13:20"},
               {"UTC", 0, u"1970/01/01 00:00:00"},
               {"UTC", 253402300799, u"9999/12/31 23:59:59"}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(LocalTimeText(c.seconds), c.text) << c.zone << " " << c.seconds;
  }
  // Later tests expect UTC again.
  setenv("TZ", "UTC", 1);
  tzset();
}

// Skips a test when the fixtures could not be made.
#define REQUIRE_FIXTURES() \
  if (FixtureDir().empty()) GTEST_SKIP() << "osslsigncode and openssl could not sign the fixtures"

TEST(SignedFiles, VerdictWithTheSystemStoreAndWithTheTestRoot) {
  REQUIRE_FIXTURES();
  const std::string root = FixtureDir() + "/ca.crt";
  // Every file is shown twice: with the system store, where the test root is unknown, and with the
  // test root trusted.
  const struct {
    const char* file;
    std::u16string_view system;
    std::u16string_view trusted;
    std::optional<Colour> systemMark;
  } cases[] = {
      {"signed.exe", u"Signature present but not trusted", u"SIGNED & VERIFIED", kOrangeMark},
      {"patched.exe", u"Broken", u"Broken", kRedMark},
      {"two-entries.exe", u"Signature present but not trusted", u"SIGNED & VERIFIED", kOrangeMark},
      {"legacy-ts.exe", u"Signature present but not trusted", u"SIGNED & VERIFIED", kOrangeMark},
      {"rfc3161.exe", u"Signature present but not trusted", u"SIGNED & VERIFIED", kOrangeMark},
      {"nested.exe", u"Signature present but not trusted", u"SIGNED & VERIFIED", kOrangeMark},
  };
  for (const auto& c : cases) {
    const Document untrusted = ShowFixture(c.file);
    EXPECT_EQ(Validity(untrusted), c.system) << c.file;
    EXPECT_EQ(untrusted.marks.Find(untrusted.nodeId, 0, 2), c.systemMark) << c.file;
    // Exactly one mark is kept for the node.
    EXPECT_EQ(untrusted.marks.Chain(untrusted.nodeId).size(), 1u) << c.file;
    const Document trusted = ShowFixture(c.file, root);
    EXPECT_EQ(Validity(trusted), c.trusted) << c.file;
    // A verified file gets no mark; every other verdict gets one.
    EXPECT_EQ(trusted.marks.Find(trusted.nodeId, 0, 2).has_value(), c.trusted != u"SIGNED & VERIFIED") << c.file;
  }
  // The plain verdict function agrees: an unsigned file is Not signed, and a missing file is
  // Broken.
  const auto unsignedVerdict = platform::CheckFileSignature(Utf8ToUtf16(FixtureDir() + "/unsigned.exe")).verdict;
  EXPECT_EQ(ValidityOf(unsignedVerdict).text, u"Not signed");
  EXPECT_EQ(ValidityOf(unsignedVerdict).mark, kRedMark);
  EXPECT_EQ(ValidityOf(platform::CheckFileSignature(u"/no/such/file.exe").verdict).text, u"Broken");
}

// Also checks that lower rows are numbered from 0 with no gaps.
std::vector<std::pair<std::u16string, std::u16string>> LowerRows(const Document& doc) {
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (size_t i = 0; i < doc.lower.VisibleCount(); ++i) {
    EXPECT_EQ(doc.lower.IndexAt(i), static_cast<int32_t>(i));
    rows.emplace_back(doc.lower.CellText(i, kMember), doc.lower.CellText(i, kValue));
  }
  return rows;
}

// Reads whitespace-separated integers and returns the one at position line, counting from 0.
int64_t ReadNumber(const std::string& path, int line) {
  std::ifstream in(path);
  int64_t value = 0;
  for (int i = 0; i <= line; ++i) in >> value;
  return value;
}

TEST(SignedFiles, SignerRows) {
  REQUIRE_FIXTURES();
  using Rows = std::vector<std::pair<std::u16string, std::u16string>>;
  const Rows signerRows = {{u"Validity", u"SIGNED & VERIFIED"},
                           {u"", u""},
                           {u"Program Name", u"TORV Test Program"},
                           {u"MoreInfo Link", u"https://torv.example/more-info"},
                           {u"", u""},
                           {u"Signer Certificate:", u""},
                           {u"Serial Number", u" A1 B2 C3 D4"},
                           {u"Issuer Name", u"TORV Test Root"},
                           {u"Subject Name", u"TORV Test Signer"}};
  const std::string root = FixtureDir() + "/ca.crt";
  EXPECT_EQ(LowerRows(ShowFixture("signed.exe", root)), signerRows);
  EXPECT_EQ(LowerRows(ShowFixture("two-entries.exe", root)), signerRows);

  // The script records the stamp's time, read back and formatted the same way the view formats it.
  const std::u16string stampText = LocalTimeText(ReadNumber(FixtureDir() + "/stamp-time", 0));
  Rows rfc3161 = signerRows;
  rfc3161.insert(rfc3161.end(), {{u"", u""},
                                 {u"TimeStamp Certificate (RFC 3161):", u""},
                                 {u"Serial Number", u" 01 02"},
                                 {u"Issuer Name", u"TORV Test Root"},
                                 {u"Subject Name", u"TORV Test Time-Stamp Service"},
                                 {u"TimeDateStamp", stampText}});
  EXPECT_EQ(LowerRows(ShowFixture("rfc3161.exe", root)), rfc3161);

  Rows nested = signerRows;
  nested.insert(nested.end(), {{u"", u""},
                               {u"Nested Signature:", u"SHA1"},
                               {u"Program Name", u"TORV Nested Program"},
                               {u"Serial Number", u" A1 B2 C3 D4"},
                               {u"Issuer Name", u"TORV Test Root"},
                               {u"Subject Name", u"TORV Test Signer"}});
  EXPECT_EQ(LowerRows(ShowFixture("nested.exe", root)), nested);

  // The legacy counter-signature's time is the server's clock while signing.
  const Rows legacy = LowerRows(ShowFixture("legacy-ts.exe", root));
  // Six more rows: a blank, the header, serial, issuer, subject and the time.
  ASSERT_EQ(legacy.size(), signerRows.size() + 6);
  const Rows legacyHead(legacy.begin(), legacy.begin() + static_cast<ptrdiff_t>(signerRows.size()));
  EXPECT_EQ(legacyHead, signerRows);
  // The rows between the signer block and the time row.
  const Rows legacyStamp(legacy.begin() + static_cast<ptrdiff_t>(signerRows.size()), legacy.end() - 1);
  EXPECT_EQ(legacyStamp, (Rows{{u"", u""},
                               {u"TimeStamp Certificate:", u""},
                               {u"Serial Number", u" 01 02"},
                               {u"Issuer Name", u"TORV Test Root"},
                               {u"Subject Name", u"TORV Test Time-Stamp Service"}}));
  EXPECT_EQ(legacy.back().first, u"TimeDateStamp");
  const std::u16string before = LocalTimeText(ReadNumber(FixtureDir() + "/legacy-time", 0));
  const std::u16string after = LocalTimeText(ReadNumber(FixtureDir() + "/legacy-time", 1));
  // The stamp's text must fall between the two recorded times; the fixed-width text sorts like the
  // times.
  EXPECT_GE(legacy.back().second, before);
  EXPECT_LE(legacy.back().second, after);
}

// The RFC 3161 token of a signed file: its ContentInfo and the identifier of
// its first signer, as spans into `file`.
struct TokenParts {
  // Mutable spans into the file, so edits through them change the bytes that are written out.
  std::span<uint8_t> contentInfo;
  std::span<uint8_t> signerId;  // SEQUENCE { issuer, serial }
};

// Finds the attribute by its OID bytes. It then walks SET → ContentInfo → [0] → SignedData, takes
// the last SignedData field as signerInfos, and returns the first signer's identifier. Any step
// that does not match gives nullopt.
std::optional<TokenParts> FindToken(Bytes& file) {
  static const Bytes kAttribute = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x03, 0x03, 0x01};
  const auto at = std::search(file.begin(), file.end(), kAttribute.begin(), kAttribute.end());
  if (at == file.end()) return std::nullopt;
  // The reader yields const spans into the same buffer; their offset from file.data() turns them
  // back into mutable spans.
  const auto inFile = [&](std::span<const uint8_t> element) {
    return std::span<uint8_t>(file.data() + (element.data() - file.data()), element.size());
  };
  der::Reader afterOid(std::span<const uint8_t>(file).subspan(static_cast<size_t>(at - file.begin()) + kAttribute.size()));
  const auto values = afterOid.Expect(0x31);
  if (!values) return std::nullopt;
  der::Reader set(values->content);
  const auto contentInfo = set.Expect(der::kSequence);
  if (!contentInfo) return std::nullopt;
  der::Reader info(contentInfo->content);
  const auto wrapper = info.Expect(der::kOid) ? info.Expect(0xA0) : std::nullopt;
  if (!wrapper) return std::nullopt;
  der::Reader inWrapper(wrapper->content);
  const auto signedData = inWrapper.Expect(der::kSequence);
  if (!signedData) return std::nullopt;
  der::Reader fields(signedData->content);
  std::optional<der::Element> signerInfos;
  while (const auto field = fields.Next()) signerInfos = field;  // the last field
  if (!signerInfos || signerInfos->tag != 0x31) return std::nullopt;
  der::Reader signers(signerInfos->content);
  const auto signer = signers.Expect(der::kSequence);
  if (!signer) return std::nullopt;
  der::Reader signerFields(signer->content);
  // A SignerInfo starts with its version INTEGER; the SEQUENCE after it is the issuer-and-serial
  // identifier.
  const auto sid = signerFields.Expect(der::kInteger) ? signerFields.Expect(der::kSequence) : std::nullopt;
  if (!sid) return std::nullopt;
  return TokenParts{inFile(contentInfo->whole), inFile(sid->whole)};
}

// Retags each UTF8String value of the name that starts `id` as a
// PrintableString: the same name once canonicalised, other bytes. Returns how
// many it retagged.
int RetagNameValues(std::span<uint8_t> id) {
  int retagged = 0;
  der::Reader outer(id);
  const auto sequence = outer.Expect(der::kSequence);
  if (!sequence) return 0;
  der::Reader inId(sequence->content);
  const auto name = inId.Expect(der::kSequence);
  if (!name) return 0;
  der::Reader rdns(name->content);
  while (const auto rdn = rdns.Expect(0x31)) {
    der::Reader attributes(rdn->content);
    while (const auto attribute = attributes.Expect(der::kSequence)) {
      der::Reader parts(attribute->content);
      if (!parts.Expect(der::kOid)) continue;
      const auto value = parts.Next();
      if (!value || value->tag != 0x0C) continue;
      // The value's tag byte, located by its offset from the start of id.
      id[static_cast<size_t>(value->whole.data() - id.data())] = 0x13;
      ++retagged;
    }
  }
  return retagged;
}

using NamedRows = std::vector<std::pair<std::u16string, std::u16string>>;

// Rows from the first row named header to the end; empty when no row has that name.
NamedRows RowsFrom(const Document& doc, std::u16string_view header) {
  const NamedRows rows = LowerRows(doc);
  const auto first = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == header; });
  return NamedRows(first, rows.end());
}

// The token lies outside both digests the verdict checks, so every variant
// stays verified; what changes is how its signer's certificate is found.
TEST(SignedFiles, TimeStampRowsWhicheverWayTheTokenNamesItsSigner) {
  REQUIRE_FIXTURES();
  const std::string root = FixtureDir() + "/ca.crt";
  const Bytes original = ReadAll(FixtureDir() + "/rfc3161.exe");
  constexpr std::u16string_view kHeader = u"TimeStamp Certificate (RFC 3161):";
  const std::u16string stampText = LocalTimeText(ReadNumber(FixtureDir() + "/stamp-time", 0));
  // A full stamp block, when the stamp's certificate can be found.
  const NamedRows stamped = {{std::u16string(kHeader), u""},
                        {u"Serial Number", u" 01 02"},
                        {u"Issuer Name", u"TORV Test Root"},
                        {u"Subject Name", u"TORV Test Time-Stamp Service"},
                        {u"TimeDateStamp", stampText}};
  const NamedRows timeOnly = {{std::u16string(kHeader), u""}, {u"TimeDateStamp", stampText}};
  const struct {
    const char* name;
    void (*change)(TokenParts&);
    const NamedRows& expected;
  } cases[] = {
      {"as signed", [](TokenParts&) {}, stamped},
      // The signer's issuer matches the certificate's only once canonicalised.
      {"issuer retagged", [](TokenParts& token) { EXPECT_GT(RetagNameValues(token.signerId), 0); }, stamped},
      // [0] IMPLICIT: a subject key identifier that no certificate of the
      // token has; the CMS decoder answers it, with the time alone.
      {"key identifier", [](TokenParts& token) { token.signerId[0] = 0x80; }, timeOnly},
      // A ContentInfo of type data holding a signed-data structure is no token.
      {"not signed data",
       [](TokenParts& token) {
         static const Bytes kSignedData = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
         const auto oid = std::search(token.contentInfo.begin(), token.contentInfo.end(), kSignedData.begin(),
                                      kSignedData.end());
         ASSERT_NE(oid, token.contentInfo.end());
         // Changes the OID's last byte.
         oid[8] = 0x01;
       },
       {}},
  };
  // Each case edits a fresh copy of the signed file, and every case must stay verified.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = original;
    auto token = FindToken(file);
    ASSERT_TRUE(token);
    // The edit goes straight into file through the spans.
    c.change(*token);
    const Document doc = ShowFile(test::WriteTempFile("cert-token.exe", file), root);
    EXPECT_EQ(Validity(doc), u"SIGNED & VERIFIED");
    EXPECT_EQ(RowsFrom(doc, kHeader), c.expected);
  }
}

// A signature whose outer length is indefinite (BER, the same size as its DER
// header) is read whole by OpenSSL instead of without its certificates: the
// same verdict and rows.
TEST(SignedFiles, BerSignatureReadsAsItsDerForm) {
  REQUIRE_FIXTURES();
  const std::string root = FixtureDir() + "/ca.crt";
  for (const char* name : {"rfc3161.exe", "nested.exe", "legacy-ts.exe"}) {
    SCOPED_TRACE(name);
    const Document der = ShowFixture(name, root);
    Bytes file = ReadAll(FixtureDir() + "/" + name);
    const auto layout = LocateAuthenticodeLayout(file);
    ASSERT_TRUE(layout);
    const auto entry = FirstCertificateEntry(file, *layout);
    ASSERT_TRUE(entry);
    const size_t at = static_cast<size_t>(entry->offset) + 8;
    // 30 82 hi lo <content> [padding]  ->  30 80 <content> 00 00 [padding]
    ASSERT_EQ(file[at], 0x30);
    ASSERT_EQ(file[at + 1], 0x82);
    // The two-byte length after 30 82.
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    // The DER signature must lie inside the entry for the rewrite to stay in bounds.
    ASSERT_LE(at + 4 + length, static_cast<size_t>(entry->offset + entry->length));
    // Shifts the content two bytes earlier. The 30 80 header and the two zero end-of-contents
    // bytes then fill exactly the old span: for length 0x500, the content runs from at+2 and the
    // end marker sits at at+2+0x500.
    std::copy(file.begin() + static_cast<ptrdiff_t>(at + 4), file.begin() + static_cast<ptrdiff_t>(at + 4 + length),
              file.begin() + static_cast<ptrdiff_t>(at + 2));
    file[at + 1] = 0x80;
    file[at + 2 + length] = 0;
    file[at + 3 + length] = 0;
    const Document ber = ShowFile(test::WriteTempFile("cert-ber.exe", file), root);
    EXPECT_EQ(Validity(ber), u"SIGNED & VERIFIED");
    // The BER file must give the same rows as the DER one.
    EXPECT_EQ(LowerRows(ber), LowerRows(der));
  }
}

TEST(SignedFiles, DigestOfTheUnsignedFileIsTheSignedOne) {
  REQUIRE_FIXTURES();
  const auto unsignedBytes = ReadAll(FixtureDir() + "/unsigned.exe");
  const auto signedBytes = ReadAll(FixtureDir() + "/signed.exe");
  const auto patchedBytes = ReadAll(FixtureDir() + "/patched.exe");
  // The fixture was built with a 3-byte overlay, so its size is off a multiple of 8.
  ASSERT_NE(unsignedBytes.size() % 8, 0u) << "the fixture should exercise the padding";
  for (const auto algorithm : {platform::DigestAlgorithm::Sha1, platform::DigestAlgorithm::Sha256}) {
    const auto digest = AuthenticodeDigest(unsignedBytes, algorithm);
    EXPECT_FALSE(digest.empty());
    // Signing only adds excluded bytes, so the signed file hashes like the unsigned one;
    // patched.exe changed a hashed byte.
    EXPECT_EQ(AuthenticodeDigest(signedBytes, algorithm), digest);
    EXPECT_NE(AuthenticodeDigest(patchedBytes, algorithm), digest);
  }
}

TEST(SignedFiles, EditsInMemoryLeaveTheVerdictUntilSaved) {
  REQUIRE_FIXTURES();
  const std::string copy = test::WriteTempFile("cert-edit-signed.exe", ReadAll(FixtureDir() + "/signed.exe"));
  const std::string root = FixtureDir() + "/ca.crt";
  setenv("SSL_CERT_FILE", root.c_str(), 1);
  Document doc;
  ASSERT_EQ(OpenDocument(doc, Utf8ToUtf16(copy)), OpenStatus::Opened);
  const int node = doc.tree.Find(u"DIRECTORY_ENTRY_SECURITY");
  SelectNode(doc, node);
  EXPECT_EQ(Validity(doc), u"SIGNED & VERIFIED");
  // Row 3 is the Certificate cell; the write changes only the image in memory.
  ASSERT_TRUE(WriteCellValue(doc, ListId::Upper, 3, kValue, u"31"));
  SelectNode(doc, node);
  // The verdict checks the file on disk, so it stays verified until the edit is saved.
  EXPECT_EQ(Validity(doc), u"SIGNED & VERIFIED");
  ASSERT_EQ(platform::WriteFileAtomic(doc.path, doc.image.FileBytes()), platform::WriteStatus::Ok);
  SelectNode(doc, node);
  // Once saved, the changed signature byte no longer verifies.
  EXPECT_NE(Validity(doc), u"SIGNED & VERIFIED");
  unsetenv("SSL_CERT_FILE");
}

#endif  // _WIN32

}  // namespace
}  // namespace torv
