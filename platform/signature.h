// The signature facts of a file on disk and the trust verdict, as the
// operating system answers them: WinVerifyTrust and CryptoAPI on Windows,
// OpenSSL's PKCS #7 API and the system CA store elsewhere. Both builds fill
// the same plain records; the certificate view turns them into texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::platform {

// ---- digests ---------------------------------------------------------------

enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha384, Sha512 };

// One digest over the concatenation of `parts`; empty on failure.
std::vector<uint8_t> DigestParts(DigestAlgorithm algorithm, std::span<const std::span<const uint8_t>> parts);

// ---- trust verdict ---------------------------------------------------------

// WinVerifyTrust statuses the certificate view tells apart.
inline constexpr uint32_t kTrustOk = 0;
inline constexpr uint32_t kTrustSubjectNotTrusted = 0x800B0004;  // TRUST_E_SUBJECT_NOT_TRUSTED
inline constexpr uint32_t kTrustNoSignature = 0x800B0100;        // TRUST_E_NOSIGNATURE
inline constexpr uint32_t kTrustSubjectFormUnknown = 0x800B0003; // TRUST_E_SUBJECT_FORM_UNKNOWN
inline constexpr uint32_t kTrustProviderUnknown = 0x800B0001;    // TRUST_E_PROVIDER_UNKNOWN
inline constexpr uint32_t kTrustExplicitDistrust = 0x800B0111;   // TRUST_E_EXPLICIT_DISTRUST
inline constexpr uint32_t kTrustAdminPolicy = 0x80092026;        // CRYPT_E_SECURITY_SETTINGS
inline constexpr uint32_t kTrustBadDigest = 0x80096010;          // TRUST_E_BAD_DIGEST
inline constexpr uint32_t kTrustNoSignerCert = 0x80096002;       // TRUST_E_NO_SIGNER_CERT
inline constexpr uint32_t kTrustCertSignature = 0x80096004;      // TRUST_E_CERT_SIGNATURE
inline constexpr uint32_t kTrustHashValue = 0x80091007;          // CRYPT_E_HASH_VALUE
inline constexpr uint32_t kTrustBadSignature = 0x80090006;       // NTE_BAD_SIGNATURE
inline constexpr uint32_t kTrustBadMessage = 0x8009200D;         // CRYPT_E_UNEXPECTED_MSG_TYPE
inline constexpr uint32_t kTrustAsn1BadTag = 0x8009310B;         // CRYPT_E_ASN1_BADTAG
inline constexpr uint32_t kTrustExpired = 0x800B0101;            // CERT_E_EXPIRED
inline constexpr uint32_t kTrustUntrustedRoot = 0x800B0109;      // CERT_E_UNTRUSTEDROOT
inline constexpr uint32_t kTrustChaining = 0x800B010A;           // CERT_E_CHAINING
inline constexpr uint32_t kTrustFileNotFound = 0x80070002;       // HRESULT of ERROR_FILE_NOT_FOUND

struct TrustVerdict {
  bool serviceAvailable = false;  // false: the trust service could not be reached at all
  uint32_t status = kTrustNoSignature;
  uint32_t lastError = 0;  // the thread's last error after the call
};

// ---- signature facts ---------------------------------------------------------

struct CertificateFacts {
  // The serial number's DER content bytes, most significant first, without
  // the pad byte DER puts before a high first byte.
  std::vector<uint8_t> serial;
  // Simple display names; nothing when the certificate yields no name.
  std::optional<std::u16string> issuer;
  std::optional<std::u16string> subject;
};

struct TimeStampFacts {
  std::optional<CertificateFacts> certificate;  // the time-stamp signer's certificate, when in the store
  std::optional<int64_t> time;                  // seconds since 1970-01-01 UTC
};

struct SignerFacts {
  std::string digestOid;  // the signer's digest algorithm
  bool opusDecoded = false;
  std::optional<std::u16string> programName;
  std::optional<std::u16string> publisherLink;  // URL or file links only
  std::optional<std::u16string> moreInfoLink;
  std::optional<CertificateFacts> certificate;  // the signer's certificate, when in the store
  std::optional<TimeStampFacts> counterSigner;  // legacy counter-signature (1.2.840.113549.1.9.6)
  std::optional<TimeStampFacts> rfc3161;        // RFC 3161 time stamp (1.3.6.1.4.1.311.3.3.1)
};

struct SignatureFacts {
  SignerFacts primary;
  std::vector<SignerFacts> nested;  // 1.3.6.1.4.1.311.2.4.1, in the order stored
};

// ---- the file on disk --------------------------------------------------------

struct FileSignature {
  // Authenticode verification of the file as stored on disk (no user
  // interface, no revocation checks).
  TrustVerdict verdict;
  // The embedded PKCS #7 signature; nothing when the file has none or it
  // cannot be decoded.
  std::optional<SignatureFacts> facts;
};
// Both answers in one call, as the certificate view shows them together: the
// signature is decoded once for both where the platform allows it.
FileSignature CheckFileSignature(std::u16string_view path);

// ---- local time ------------------------------------------------------------

struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// A UTC moment as the local wall-clock time; nothing when it cannot be converted.
std::optional<CivilTime> LocalCivilTime(int64_t unixSeconds);

}  // namespace torv::platform
