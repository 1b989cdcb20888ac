// A minimal reader of DER (definite lengths only) for the Authenticode
// structures the crypto libraries leave undecoded (the signed digest of
// SpcIndirectDataContent, the opus information, a time stamp's genTime) and
// for the layout of signed data and certificates, where decoding them whole
// would cost far more than the few fields shown. Every length is checked
// against what is left; nothing is copied.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::der {

struct Element {
  uint8_t tag = 0;
  std::span<const uint8_t> content;  // the value bytes
  std::span<const uint8_t> whole;    // tag, length and value
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : rest_(bytes) {}
  bool AtEnd() const { return rest_.empty(); }
  // The next element; nothing (and the reader stays put) when it is malformed.
  std::optional<Element> Next() {
    if (rest_.size() < 2) return std::nullopt;
    const uint8_t tag = rest_[0];
    if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tags are not used here
    size_t header = 2;
    uint64_t length = rest_[1];
    if (length & 0x80) {
      const size_t count = length & 0x7F;
      if (count == 0 || count > 4 || rest_.size() < 2 + count) return std::nullopt;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | rest_[2 + i];
      header += count;
    }
    if (length > rest_.size() - header) return std::nullopt;
    Element element{tag, rest_.subspan(header, static_cast<size_t>(length)),
                    rest_.first(header + static_cast<size_t>(length))};
    rest_ = rest_.subspan(header + static_cast<size_t>(length));
    return element;
  }
  // The next element when it has the given tag.
  std::optional<Element> Expect(uint8_t tag) {
    Reader probe = *this;
    auto element = probe.Next();
    if (!element || element->tag != tag) return std::nullopt;
    *this = probe;
    return element;
  }

 private:
  std::span<const uint8_t> rest_;
};

inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kOid = 0x06;
inline constexpr uint8_t kUtcTime = 0x17;
inline constexpr uint8_t kGeneralizedTime = 0x18;
inline constexpr uint8_t kSequence = 0x30;

// Days since 1970-01-01 of a proleptic Gregorian date.
inline int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// UTCTime ("YYMMDDHHMMSSZ") or GeneralizedTime ("YYYYMMDDHHMMSS[.fff]Z") as
// seconds since 1970 UTC; fractions of a second are dropped.
inline std::optional<int64_t> ParseTime(uint8_t tag, std::span<const uint8_t> text) {
  const size_t yearDigits = tag == kUtcTime ? 2 : tag == kGeneralizedTime ? 4 : 0;
  if (yearDigits == 0 || text.size() < yearDigits + 10) return std::nullopt;
  auto number = [&](size_t at, size_t digits) -> std::optional<int> {
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
      const uint8_t c = text[at + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  auto year = number(0, yearDigits);
  const auto month = number(yearDigits, 2), day = number(yearDigits + 2, 2), hour = number(yearDigits + 4, 2),
             minute = number(yearDigits + 6, 2), second = number(yearDigits + 8, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  if (yearDigits == 2) *year += *year < 50 ? 2000 : 1900;
  size_t at = yearDigits + 10;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
  return DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
         int64_t{*hour} * 3600 + int64_t{*minute} * 60 + *second;
}

// The genTime of a DER TSTInfo (RFC 3161): version, policy, messageImprint,
// serialNumber, genTime.
inline std::optional<int64_t> TstInfoTime(std::span<const uint8_t> tstInfo) {
  Reader outer(tstInfo);
  const auto sequence = outer.Expect(kSequence);
  if (!sequence) return std::nullopt;
  Reader fields(sequence->content);
  if (!fields.Expect(kInteger) || !fields.Expect(kOid) || !fields.Expect(kSequence) || !fields.Expect(kInteger))
    return std::nullopt;
  const auto genTime = fields.Expect(kGeneralizedTime);
  if (!genTime) return std::nullopt;
  return ParseTime(kGeneralizedTime, genTime->content);
}

// Strips the one zero byte DER puts before a serial whose first byte is high.
inline std::span<const uint8_t> WithoutPadByte(std::span<const uint8_t> bigEndian) {
  if (bigEndian.size() >= 2 && bigEndian[0] == 0 && (bigEndian[1] & 0x80)) return bigEndian.subspan(1);
  return bigEndian;
}

// ---- RFC 3161 time-stamp token (CMS signed data over a TSTInfo) -----------------

struct TimeStampToken {
  std::span<const uint8_t> contentType;  // the ContentInfo's type (signedData in a well-formed token)
  std::vector<std::span<const uint8_t>> certificates;  // the certificates of its set; other choices are left out
  bool hasSigner = false;                // signerInfos holds a SignerInfo
  // The issuer and serial (whole elements) that name the first signer's
  // certificate; empty when the signer is named otherwise (a key identifier).
  std::span<const uint8_t> signerIssuer;
  std::span<const uint8_t> signerSerial;
  std::span<const uint8_t> signerCertificate;  // the certificate with exactly those bytes, when present
  std::optional<int64_t> time;                 // genTime
};

inline bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The fields of a certificate the views name it by, as whole DER elements.
struct CertificateFields {
  std::span<const uint8_t> serial;
  std::span<const uint8_t> issuer;
  std::span<const uint8_t> subject;  // empty when the certificate ends before it
};

// TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature,
// issuer, validity, subject, ... }.
inline std::optional<CertificateFields> CertificateFieldsOf(std::span<const uint8_t> certificate) {
  Reader outer(certificate);
  const auto whole = outer.Expect(kSequence);
  if (!whole) return std::nullopt;
  Reader parts(whole->content);
  const auto tbs = parts.Expect(kSequence);
  if (!tbs) return std::nullopt;
  Reader fields(tbs->content);
  fields.Expect(0xA0);  // version, when present
  const auto serial = fields.Expect(kInteger);
  const auto algorithm = fields.Expect(kSequence);
  const auto issuer = fields.Expect(kSequence);
  if (!serial || !algorithm || !issuer) return std::nullopt;
  CertificateFields out{serial->whole, issuer->whole, {}};
  if (fields.Expect(kSequence)) {
    if (const auto subject = fields.Expect(kSequence)) out.subject = subject->whole;
  }
  return out;
}

// ContentInfo { signedData, [0] SignedData { version, digestAlgorithms,
// encapContentInfo, [0] certificates, [1] crls, signerInfos } }.
inline std::optional<TimeStampToken> ParseTimeStampToken(std::span<const uint8_t> der) {
  Reader outer(der);
  const auto contentInfo = outer.Expect(kSequence);
  if (!contentInfo) return std::nullopt;
  Reader info(contentInfo->content);
  const auto contentType = info.Expect(kOid);
  const auto explicitContent = contentType ? info.Expect(0xA0) : std::nullopt;
  if (!explicitContent) return std::nullopt;
  Reader wrapper(explicitContent->content);
  const auto signedData = wrapper.Expect(kSequence);
  if (!signedData) return std::nullopt;
  Reader fields(signedData->content);
  const auto encapsulated = fields.Expect(kInteger) && fields.Expect(0x31) ? fields.Expect(kSequence) : std::nullopt;
  if (!encapsulated) return std::nullopt;
  const auto certificates = fields.Expect(0xA0);
  fields.Expect(0xA1);
  const auto signerInfos = fields.Expect(0x31);
  TimeStampToken token;
  token.contentType = contentType->content;
  Reader content(encapsulated->content);
  if (content.Expect(kOid)) {
    if (const auto explicitTst = content.Expect(0xA0)) {
      Reader octets(explicitTst->content);
      if (const auto tst = octets.Expect(kOctetString)) token.time = TstInfoTime(tst->content);
    }
  }
  if (certificates) {
    Reader set(certificates->content);
    while (const auto choice = set.Next())
      if (choice->tag == kSequence) token.certificates.push_back(choice->whole);
  }
  if (!signerInfos) return token;
  Reader signers(signerInfos->content);
  const auto signer = signers.Expect(kSequence);
  if (!signer) return token;
  token.hasSigner = true;
  Reader signerFields(signer->content);
  const auto sid = signerFields.Expect(kInteger) ? signerFields.Expect(kSequence) : std::nullopt;
  if (!sid) return token;  // a subject key identifier names no issuer and serial
  Reader sidFields(sid->content);
  const auto issuer = sidFields.Expect(kSequence);
  const auto serial = sidFields.Expect(kInteger);
  if (!issuer || !serial) return token;
  token.signerIssuer = issuer->whole;
  token.signerSerial = serial->whole;
  for (const auto certificate : token.certificates) {
    const auto fields = CertificateFieldsOf(certificate);
    if (fields && SameBytes(fields->issuer, issuer->whole) && SameBytes(fields->serial, serial->whole)) {
      token.signerCertificate = certificate;
      break;
    }
  }
  return token;
}

// ---- Authenticode opus information (SpcSpOpusInfo) ----------------------------
// Decoded here for both builds: one platform decoder in use reads the
// BMPString program name with its bytes swapped.

struct OpusInfo {
  std::optional<std::u16string> programName;
  std::optional<std::u16string> publisherLink;  // URL or file links only
  std::optional<std::u16string> moreInfoLink;
};

// SpcString: [0] IMPLICIT BMPString or [1] IMPLICIT IA5String.
inline std::optional<std::u16string> SpcString(std::span<const uint8_t> der) {
  Reader reader(der);
  const auto element = reader.Next();
  if (!element) return std::nullopt;
  std::u16string text;
  if (element->tag == 0x80) {
    for (size_t i = 0; i + 1 < element->content.size(); i += 2)
      text += static_cast<char16_t>(element->content[i] << 8 | element->content[i + 1]);
    return text;
  }
  if (element->tag == 0x81) {
    for (const uint8_t byte : element->content) text += static_cast<char16_t>(byte);
    return text;
  }
  return std::nullopt;
}

// SpcLink: [0] IMPLICIT IA5String URL, [1] moniker, [2] EXPLICIT SpcString file.
inline std::optional<std::u16string> SpcLink(std::span<const uint8_t> der) {
  Reader reader(der);
  const auto element = reader.Next();
  if (!element) return std::nullopt;
  if (element->tag == 0x80) {
    std::u16string text;
    for (const uint8_t byte : element->content) text += static_cast<char16_t>(byte);
    return text;
  }
  if (element->tag == 0xA2) return SpcString(element->content);
  return std::nullopt;
}

// SpcSpOpusInfo ::= SEQUENCE { programName [0], moreInfo [1], publisherInfo [2] }, all optional.
inline std::optional<OpusInfo> ParseOpusInfo(std::span<const uint8_t> der) {
  Reader outer(der);
  const auto sequence = outer.Expect(kSequence);
  if (!sequence) return std::nullopt;
  OpusInfo opus;
  Reader fields(sequence->content);
  while (const auto field = fields.Next()) {
    if (field->tag == 0xA0) opus.programName = SpcString(field->content);
    else if (field->tag == 0xA1) opus.moreInfoLink = SpcLink(field->content);
    else if (field->tag == 0xA2) opus.publisherLink = SpcLink(field->content);
  }
  return opus;
}

}  // namespace torv::der
