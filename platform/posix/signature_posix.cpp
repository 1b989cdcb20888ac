// Signature facts and trust verdict with OpenSSL's PKCS #7 API (CMS rejects
// Authenticode content); the facts leave the certificates DER (see "signed
// messages" below). The file is read again from disk: the verdict is
// about the file as stored, not the bytes being edited. The digest is
// recomputed and compared with the signed one, the signer's signature is
// checked, and its chain is verified against the system CA store. Failures
// are answered with the status WinVerifyTrust gives for the same case.
#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>


#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <memory>

#include "decoders/authenticode.h"
#include "document/text.h"
#include "platform/der_reader.h"
#include "platform/platform.h"
#include "platform/signature.h"

namespace torv::platform {

namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }
using CertificatesPtr = std::unique_ptr<STACK_OF(X509), Deleter<FreeCertificates>>;

constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kOpusInfoOid = "1.3.6.1.4.1.311.2.1.12";
constexpr const char* kCounterSignatureOid = "1.2.840.113549.1.9.6";
constexpr const char* kSigningTimeOid = "1.2.840.113549.1.9.5";
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr size_t kMaxNestedSignatures = 16;
constexpr std::array<uint8_t, 9> kSignedDataOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

const EVP_MD* MdOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return EVP_md5();
    case DigestAlgorithm::Sha1: return EVP_sha1();
    case DigestAlgorithm::Sha256: return EVP_sha256();
    case DigestAlgorithm::Sha384: return EVP_sha384();
    case DigestAlgorithm::Sha512: return EVP_sha512();
  }
  return nullptr;
}

std::string OidText(const ASN1_OBJECT* object) {
  std::array<char, 128> buffer{};
  const int length = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), object, 1);
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<size_t>(length));
}

// The first attribute with the given identifier.
X509_ATTRIBUTE* FindAttribute(STACK_OF(X509_ATTRIBUTE) * attributes, std::string_view oid) {
  const int count = sk_X509_ATTRIBUTE_num(attributes);
  for (int i = 0; i < count; ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (OidText(X509_ATTRIBUTE_get0_object(attribute)) == oid) return attribute;
  }
  return nullptr;
}

// The DER of value i of an attribute whose values are structures.
std::span<const uint8_t> SequenceValue(X509_ATTRIBUTE* attribute, int i) {
  if (!attribute) return {};
  const ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(attribute, i);
  if (!type || type->type != V_ASN1_SEQUENCE || !type->value.sequence) return {};
  return {type->value.sequence->data, static_cast<size_t>(type->value.sequence->length)};
}

Pkcs7Ptr DecodePkcs7(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  const unsigned char* p = der.data();
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) return nullptr;
  return p7;
}

PKCS7_SIGNER_INFO* FirstSigner(PKCS7* p7) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return nullptr;
  return sk_PKCS7_SIGNER_INFO_value(signers, 0);
}

X509* SignerCertificate(PKCS7* p7, PKCS7_SIGNER_INFO* signer) {
  if (!signer->issuer_and_serial || !p7->d.sign->cert) return nullptr;
  return X509_find_by_issuer_and_serial(p7->d.sign->cert, signer->issuer_and_serial->issuer,
                                        signer->issuer_and_serial->serial);
}

// The content bytes of a signed message whose content is not plain data.
std::span<const uint8_t> OtherContent(PKCS7* p7, int asn1Type) {
  PKCS7* contents = p7->d.sign->contents;
  if (PKCS7_type_is_data(contents) || !contents->d.other) return {};
  const ASN1_TYPE* type = contents->d.other;
  if (type->type != asn1Type || !type->value.asn1_string) return {};
  return {type->value.asn1_string->data, static_cast<size_t>(type->value.asn1_string->length)};
}

// ---- the embedded signature of a file on disk --------------------------------

struct Embedded {
  std::vector<uint8_t> file;           // the whole file, for the digest
  std::span<const uint8_t> signature;  // bCertificate of the first entry, when PKCS #7
};

enum class EmbeddedStatus { Found, CannotRead, None };

EmbeddedStatus LoadEmbedded(std::u16string_view path, Embedded& out) {
  FileContents contents = ReadWholeFile(path);
  if (contents.status != ReadStatus::Ok) return EmbeddedStatus::CannotRead;
  out.file = std::move(contents.bytes);
  const std::span<const uint8_t> file(out.file);
  const auto layout = LocateAuthenticodeLayout(file);
  if (!layout) return EmbeddedStatus::None;
  const auto entry = FirstCertificateEntry(file, *layout);
  if (!entry || entry->type != kPkcsSignedDataCertificate) return EmbeddedStatus::None;
  out.signature = file.subspan(static_cast<size_t>(entry->offset + 8), entry->length - 8);
  return EmbeddedStatus::Found;
}

// ---- facts -----------------------------------------------------------------

std::u16string Utf8Of(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length)));
  OPENSSL_free(utf8);
  return text;
}

// The simple display name: the first common name, organizational unit,
// organization or e-mail address, in that order of preference.
std::optional<std::u16string> SimpleDisplayName(const X509_NAME* name) {
  static constexpr std::array<int, 4> kPreference = {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                                                     NID_pkcs9_emailAddress};
  for (const int nid : kPreference) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) continue;
    std::u16string text = Utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

std::vector<uint8_t> SerialBytes(const ASN1_INTEGER* serial) {
  const int length = i2d_ASN1_INTEGER(serial, nullptr);
  if (length <= 0) return {};
  std::vector<uint8_t> der(static_cast<size_t>(length));
  unsigned char* p = der.data();
  i2d_ASN1_INTEGER(serial, &p);
  der::Reader reader(der);
  const auto integer = reader.Expect(der::kInteger);
  if (!integer) return {};
  const auto digits = der::WithoutPadByte(integer->content);
  return {digits.begin(), digits.end()};
}

CertificateFacts FactsOf(X509* certificate) {
  CertificateFacts facts;
  facts.serial = SerialBytes(X509_get0_serialNumber(certificate));
  facts.issuer = SimpleDisplayName(X509_get_issuer_name(certificate));
  facts.subject = SimpleDisplayName(X509_get_subject_name(certificate));
  return facts;
}

void ReadOpus(std::span<const uint8_t> der, SignerFacts& facts) {
  const auto opus = der::ParseOpusInfo(der);
  if (!opus) return;
  facts.opusDecoded = true;
  facts.programName = opus->programName;
  facts.publisherLink = opus->publisherLink;
  facts.moreInfoLink = opus->moreInfoLink;
}

std::optional<int64_t> AttributeTime(X509_ATTRIBUTE* attribute) {
  if (!attribute) return std::nullopt;
  const ASN1_TYPE* type = X509_ATTRIBUTE_get0_type(attribute, 0);
  if (!type || (type->type != V_ASN1_UTCTIME && type->type != V_ASN1_GENERALIZEDTIME) || !type->value.asn1_string)
    return std::nullopt;
  const ASN1_STRING* text = type->value.asn1_string;
  return der::ParseTime(type->type == V_ASN1_UTCTIME ? der::kUtcTime : der::kGeneralizedTime,
                        {text->data, static_cast<size_t>(text->length)});
}

// One DER element decoded; null when it does not decode.
IntegerPtr DecodeInteger(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  return IntegerPtr(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size())));
}

NamePtr DecodeName(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  return NamePtr(d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size())));
}

// The token decoded whole with the CMS API (the PKCS #7 decoder rejects some
// choices of its certificate set).
std::optional<TimeStampFacts> Rfc3161FromCms(std::span<const uint8_t> der) {
  const unsigned char* p = der.data();
  CmsPtr token(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  if (!token || OBJ_obj2nid(CMS_get0_type(token.get())) != NID_pkcs7_signed) return std::nullopt;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(token.get());
  if (!signers || sk_CMS_SignerInfo_num(signers) < 1) return std::nullopt;
  CMS_SignerInfo* tokenSigner = sk_CMS_SignerInfo_value(signers, 0);
  TimeStampFacts facts;
  CertificatesPtr certificates(CMS_get1_certs(token.get()));
  const int count = certificates ? sk_X509_num(certificates.get()) : 0;
  for (int i = 0; i < count; ++i) {
    X509* certificate = sk_X509_value(certificates.get(), i);
    if (CMS_SignerInfo_cert_cmp(tokenSigner, certificate) == 0) {
      facts.certificate = FactsOf(certificate);
      break;
    }
  }
  ASN1_OCTET_STRING** content = CMS_get0_content(token.get());
  if (content && *content)
    facts.time = der::TstInfoTime({(*content)->data, static_cast<size_t>((*content)->length)});
  return facts;
}

// ---- signed messages -----------------------------------------------------------
// OpenSSL 3 decodes the public key of every certificate it decodes, about a
// thousand allocations each, where the facts need the names of one or two of
// them. A message is therefore decoded without its certificate set, which
// stays DER; the verification decodes it whole.

struct Message {
  Pkcs7Ptr p7;
  bool whole = false;  // p7 holds the certificates too
  std::vector<std::span<const uint8_t>> certificates;
  std::vector<std::vector<uint8_t>> reencoded;  // the certificates of a whole p7
};

void AppendHeader(std::vector<uint8_t>& out, uint8_t tag, size_t length) {
  out.push_back(tag);
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
    return;
  }
  std::array<uint8_t, sizeof(size_t)> bytes{};
  size_t count = 0;
  for (size_t rest = length; rest != 0; rest >>= 8) bytes[count++] = static_cast<uint8_t>(rest);
  out.push_back(static_cast<uint8_t>(0x80 | count));
  while (count > 0) out.push_back(bytes[--count]);
}

struct Stripped {
  std::vector<uint8_t> der;
  std::vector<std::span<const uint8_t>> certificates;
};

// ContentInfo { signedData, [0] SignedData { version, digestAlgorithms,
// contentInfo, [0] certificates, [1] crls, signerInfos } } re-encoded without
// its certificates, which are returned apart. Nothing when the DER reader
// cannot follow it (BER lengths, another content type, a certificate choice
// other than a certificate): such a message is decoded whole.
std::optional<Stripped> WithoutCertificates(std::span<const uint8_t> der) {
  der::Reader outer(der);
  const auto contentInfo = outer.Expect(der::kSequence);
  if (!contentInfo) return std::nullopt;
  der::Reader info(contentInfo->content);
  const auto type = info.Expect(der::kOid);
  const auto wrapper = type ? info.Expect(0xA0) : std::nullopt;
  if (!wrapper || !info.AtEnd() || !der::SameBytes(type->content, kSignedDataOid)) return std::nullopt;
  der::Reader inWrapper(wrapper->content);
  const auto signedData = inWrapper.Expect(der::kSequence);
  if (!signedData || !inWrapper.AtEnd()) return std::nullopt;
  Stripped out;
  std::vector<uint8_t> kept;
  der::Reader fields(signedData->content);
  for (int index = 0; !fields.AtEnd(); ++index) {
    const auto field = fields.Next();
    if (!field) return std::nullopt;
    if (index != 3 || field->tag != 0xA0) {
      kept.insert(kept.end(), field->whole.begin(), field->whole.end());
      continue;
    }
    der::Reader set(field->content);
    while (!set.AtEnd()) {
      const auto certificate = set.Next();
      if (!certificate || certificate->tag != der::kSequence) return std::nullopt;
      out.certificates.push_back(certificate->whole);
    }
  }
  std::vector<uint8_t> inner;
  AppendHeader(inner, der::kSequence, kept.size());
  inner.insert(inner.end(), kept.begin(), kept.end());
  std::vector<uint8_t> body(type->whole.begin(), type->whole.end());
  AppendHeader(body, 0xA0, inner.size());
  body.insert(body.end(), inner.begin(), inner.end());
  AppendHeader(out.der, der::kSequence, body.size());
  out.der.insert(out.der.end(), body.begin(), body.end());
  return out;
}

// Nothing when the message does not decode as signed data.
std::optional<Message> DecodeMessage(std::span<const uint8_t> der) {
  Message message;
  if (auto stripped = WithoutCertificates(der)) {
    message.p7 = DecodePkcs7(stripped->der);
    message.certificates = std::move(stripped->certificates);
  } else {
    message.p7 = DecodePkcs7(der);
    message.whole = true;
    STACK_OF(X509)* certificates = message.p7 ? message.p7->d.sign->cert : nullptr;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
      unsigned char* encoded = nullptr;
      const int length = i2d_X509(sk_X509_value(certificates, i), &encoded);
      if (length <= 0) continue;
      message.reencoded.emplace_back(encoded, encoded + length);
      OPENSSL_free(encoded);
    }
    for (const auto& certificate : message.reencoded) message.certificates.emplace_back(certificate);
  }
  if (!message.p7) return std::nullopt;
  return message;
}

// The facts of the first of `certificates` with the given serial and issuer,
// compared as X509_find_by_issuer_and_serial compares them. Only the fields
// shown are decoded (serial and issuer of each, the subject of the one found):
// decoding a whole certificate also decodes its public key. Nothing when none
// matches or the subject of the one found does not decode.
std::optional<CertificateFacts> FindCertificateFacts(std::span<const std::span<const uint8_t>> certificates,
                                                     const X509_NAME* wantedIssuer, const ASN1_INTEGER* wantedSerial) {
  if (!wantedIssuer || !wantedSerial) return std::nullopt;
  for (const auto certificate : certificates) {
    const auto fields = der::CertificateFieldsOf(certificate);
    if (!fields) continue;
    const IntegerPtr serial = DecodeInteger(fields->serial);
    if (!serial || ASN1_INTEGER_cmp(serial.get(), wantedSerial) != 0) continue;
    const NamePtr issuer = DecodeName(fields->issuer);
    if (!issuer || X509_NAME_cmp(issuer.get(), wantedIssuer) != 0) continue;
    const NamePtr subject = fields->subject.empty() ? nullptr : DecodeName(fields->subject);
    if (!subject) return std::nullopt;
    return CertificateFacts{SerialBytes(serial.get()), SimpleDisplayName(issuer.get()), SimpleDisplayName(subject.get())};
  }
  return std::nullopt;
}

std::optional<CertificateFacts> SignerCertificateFacts(const Message& message, const PKCS7_SIGNER_INFO* signer) {
  const PKCS7_ISSUER_AND_SERIAL* id = signer->issuer_and_serial;
  if (!id) return std::nullopt;
  return FindCertificateFacts(message.certificates, id->issuer, id->serial);
}

// An RFC 3161 token (CMS signed data over a TSTInfo) is read by the DER reader,
// for the same reason as a message: its set holds a certificate chain of its
// own. Tokens the reader cannot follow (BER lengths) and signers named by a key
// identifier are left to the CMS API.
std::optional<TimeStampFacts> Rfc3161TimeStamp(PKCS7_SIGNER_INFO* signer) {
  const auto der = SequenceValue(FindAttribute(signer->unauth_attr, kRfc3161Oid), 0);
  if (der.empty()) return std::nullopt;
  const auto token = der::ParseTimeStampToken(der);
  if (!token || (token->hasSigner && token->signerSerial.empty())) return Rfc3161FromCms(der);
  if (!der::SameBytes(token->contentType, kSignedDataOid) || !token->hasSigner) return std::nullopt;
  TimeStampFacts facts;
  facts.time = token->time;
  const NamePtr issuer = DecodeName(token->signerIssuer);
  const IntegerPtr serial = DecodeInteger(token->signerSerial);
  facts.certificate = FindCertificateFacts(token->certificates, issuer.get(), serial.get());
  return facts;
}

std::optional<TimeStampFacts> CounterSigner(const Message& message, PKCS7_SIGNER_INFO* signer) {
  const auto der = SequenceValue(FindAttribute(signer->unauth_attr, kCounterSignatureOid), 0);
  if (der.empty()) return std::nullopt;
  const unsigned char* p = der.data();
  SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!counter) return std::nullopt;
  TimeStampFacts facts;
  facts.certificate = SignerCertificateFacts(message, counter.get());
  facts.time = AttributeTime(FindAttribute(counter->auth_attr, kSigningTimeOid));
  return facts;
}

SignerFacts ReadSigner(const Message& message, PKCS7_SIGNER_INFO* signer) {
  SignerFacts facts;
  if (signer->digest_alg) facts.digestOid = OidText(signer->digest_alg->algorithm);
  if (const auto opus = SequenceValue(FindAttribute(signer->auth_attr, kOpusInfoOid), 0); !opus.empty())
    ReadOpus(opus, facts);
  facts.certificate = SignerCertificateFacts(message, signer);
  facts.counterSigner = CounterSigner(message, signer);
  facts.rfc3161 = Rfc3161TimeStamp(signer);
  return facts;
}

// ---- verification ------------------------------------------------------------

struct SignedDigest {
  DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
  std::span<const uint8_t> digest;
  std::span<const uint8_t> signedContent;  // SpcIndirectDataContent without its outer tag and length
};

std::optional<DigestAlgorithm> AlgorithmOfOid(std::span<const uint8_t> oid) {
  struct Known {
    std::array<uint8_t, 9> bytes;
    size_t size;
    DigestAlgorithm algorithm;
  };
  static constexpr std::array<Known, 5> kKnown = {{
      {{0x2B, 0x0E, 0x03, 0x02, 0x1A}, 5, DigestAlgorithm::Sha1},
      {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, 9, DigestAlgorithm::Sha256},
      {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}, 9, DigestAlgorithm::Sha384},
      {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}, 9, DigestAlgorithm::Sha512},
      {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05}, 8, DigestAlgorithm::Md5},
  }};
  for (const auto& known : kKnown)
    if (oid.size() == known.size && std::memcmp(oid.data(), known.bytes.data(), known.size) == 0) return known.algorithm;
  return std::nullopt;
}

// SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo }.
std::optional<SignedDigest> ReadSignedDigest(PKCS7* p7) {
  if (OidText(p7->d.sign->contents->type) != kIndirectDataOid) return std::nullopt;
  const auto content = OtherContent(p7, V_ASN1_SEQUENCE);
  der::Reader outer(content);
  const auto sequence = outer.Expect(der::kSequence);
  if (!sequence) return std::nullopt;
  der::Reader fields(sequence->content);
  const auto data = fields.Expect(der::kSequence);
  const auto digestInfo = fields.Expect(der::kSequence);
  if (!data || !digestInfo) return std::nullopt;
  der::Reader info(digestInfo->content);
  const auto algorithmId = info.Expect(der::kSequence);
  const auto digest = info.Expect(der::kOctetString);
  if (!algorithmId || !digest) return std::nullopt;
  der::Reader algorithm(algorithmId->content);
  const auto oid = algorithm.Expect(der::kOid);
  if (!oid) return std::nullopt;
  const auto known = AlgorithmOfOid(oid->content);
  if (!known) return std::nullopt;
  return SignedDigest{*known, digest->content, sequence->content};
}

bool SignerSignatureHolds(PKCS7* p7, PKCS7_SIGNER_INFO* signer, X509* certificate, std::span<const uint8_t> content) {
  BIO* input = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
  if (!input) return false;
  BIO* chain = PKCS7_dataInit(p7, input);
  if (!chain) {
    BIO_free(input);
    return false;
  }
  BioPtr owner(chain);
  std::array<char, 4096> buffer;
  while (BIO_read(chain, buffer.data(), static_cast<int>(buffer.size())) > 0) {
  }
  return PKCS7_signatureVerify(chain, p7, signer, certificate) == 1;
}

uint32_t ChainStatus(int error) {
  switch (error) {
    case X509_V_OK: return kTrustOk;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return kTrustUntrustedRoot;
    case X509_V_ERR_CERT_REJECTED: return kTrustExplicitDistrust;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return kTrustExpired;
    default: return kTrustCertSignature;
  }
}

// The moment the chain must hold at: the time stamp's, else now.
std::optional<int64_t> TimeStampMoment(const std::optional<SignatureFacts>& facts) {
  if (!facts) return std::nullopt;
  const SignerFacts& signer = facts->primary;
  if (signer.rfc3161 && signer.rfc3161->time) return signer.rfc3161->time;
  if (signer.counterSigner && signer.counterSigner->time) return signer.counterSigner->time;
  return std::nullopt;
}

uint32_t VerifyChain(PKCS7* p7, X509* certificate, std::optional<int64_t> moment) {
  StorePtr store(X509_STORE_new());
  StoreCtxPtr context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_set_default_paths(store.get()) != 1 ||
      X509_STORE_CTX_init(context.get(), store.get(), certificate, p7->d.sign->cert) != 1)
    return kTrustChaining;
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
  if (moment) X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()), static_cast<time_t>(*moment));
  if (X509_verify_cert(context.get()) == 1) return kTrustOk;
  return ChainStatus(X509_STORE_CTX_get_error(context.get()));
}

TrustVerdict Verdict(uint32_t status, uint32_t lastError) { return {true, status, lastError}; }

// The verdict on the decoded signature, nothing when it did not decode; the
// chain must hold at the time stamp of `facts`, those read from it.
TrustVerdict VerdictOf(const Embedded& embedded, const std::optional<Message>& message,
                       const std::optional<SignatureFacts>& facts) {
  // An undecodable signature fails like a damaged one, as WinVerifyTrust's does.
  if (!message) return Verdict(kTrustAsn1BadTag, kTrustAsn1BadTag);
  PKCS7* p7 = message->p7.get();
  const auto signedDigest = ReadSignedDigest(p7);
  PKCS7_SIGNER_INFO* signer = FirstSigner(p7);
  if (!signedDigest || !signer) return Verdict(kTrustBadMessage, kTrustBadMessage);
  const auto actual = AuthenticodeDigest(embedded.file, signedDigest->algorithm);
  if (actual.size() != signedDigest->digest.size() ||
      std::memcmp(actual.data(), signedDigest->digest.data(), actual.size()) != 0)
    return Verdict(kTrustBadDigest, kTrustBadDigest);
  // The signer's signature and its chain need the certificates decoded.
  Pkcs7Ptr whole;
  if (!message->whole) {
    whole = DecodePkcs7(embedded.signature);
    if (!whole) return Verdict(kTrustAsn1BadTag, kTrustAsn1BadTag);
    p7 = whole.get();
    signer = FirstSigner(p7);
    if (!signer) return Verdict(kTrustBadMessage, kTrustBadMessage);
  }
  X509* certificate = SignerCertificate(p7, signer);
  if (!certificate) return Verdict(kTrustNoSignerCert, kTrustNoSignerCert);
  if (!SignerSignatureHolds(p7, signer, certificate, signedDigest->signedContent))
    return Verdict(kTrustBadSignature, kTrustBadSignature);
  const uint32_t chain = VerifyChain(p7, certificate, TimeStampMoment(facts));
  return Verdict(chain, chain);
}

std::optional<SignatureFacts> FactsOf(const std::optional<Message>& message) {
  PKCS7_SIGNER_INFO* signer = message ? FirstSigner(message->p7.get()) : nullptr;
  if (!signer) return std::nullopt;
  SignatureFacts facts;
  facts.primary = ReadSigner(*message, signer);
  X509_ATTRIBUTE* nested = FindAttribute(signer->unauth_attr, kNestedSignatureOid);
  const int values = nested ? X509_ATTRIBUTE_count(nested) : 0;
  for (int i = 0; i < values && facts.nested.size() < kMaxNestedSignatures; ++i) {
    const auto inner = DecodeMessage(SequenceValue(nested, i));
    if (!inner) continue;
    if (PKCS7_SIGNER_INFO* innerSigner = FirstSigner(inner->p7.get())) facts.nested.push_back(ReadSigner(*inner, innerSigner));
  }
  return facts;
}

}  // namespace

std::vector<uint8_t> DigestParts(DigestAlgorithm algorithm, std::span<const std::span<const uint8_t>> parts) {
  const EVP_MD* md = MdOf(algorithm);
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!md || !context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return {};
  for (const auto part : parts)
    if (!part.empty() && EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) return {};
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return {};
  digest.resize(length);
  return digest;
}

// The file is read and its signature decoded once for both answers.
FileSignature CheckFileSignature(std::u16string_view path) {
  Embedded embedded;
  switch (LoadEmbedded(path, embedded)) {
    case EmbeddedStatus::CannotRead: return {Verdict(kTrustFileNotFound, kTrustFileNotFound), std::nullopt};
    case EmbeddedStatus::None: return {Verdict(kTrustNoSignature, kTrustNoSignature), std::nullopt};
    case EmbeddedStatus::Found: break;
  }
  const auto message = DecodeMessage(embedded.signature);
  auto facts = FactsOf(message);
  return {VerdictOf(embedded, message, facts), std::move(facts)};
}

std::optional<CivilTime> LocalCivilTime(int64_t unixSeconds) {
  const auto moment = static_cast<time_t>(unixSeconds);
  std::tm local{};
  if (!localtime_r(&moment, &local)) return std::nullopt;
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace torv::platform
