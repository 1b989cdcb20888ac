// Signature facts and trust verdict with the Windows services: WinVerifyTrust
// (wintrust.dll, loaded by full path from the system folder for the call and
// freed after it) and CryptoAPI's message and certificate functions. The
// file on disk is what they read.
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "decoders/authenticode.h"
#include "platform/der_reader.h"
#include "platform/platform.h"
#include "platform/signature.h"

namespace torv::platform {

namespace {

// Certificates and messages are decoded as either X.509 or PKCS #7 ASN.1.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
// Caps how many nested signatures are read from one file; further values are ignored.
constexpr size_t kMaxNestedSignatures = 16;
// The offset between the FILETIME and Unix epochs, counted in 100-nanosecond ticks.
constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;

std::wstring Wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
// A null pointer gives an empty string.
std::u16string FromWide(const wchar_t* s) { return s ? std::u16string(s, s + wcslen(s)) : std::u16string(); }

// unique_ptr deleters for CryptoAPI stores, messages and certificate contexts, so every return
// path frees them.
struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreCloser>;
struct MessageCloser {
  void operator()(void* message) const { CryptMsgClose(message); }
};
using MessagePtr = std::unique_ptr<void, MessageCloser>;
struct CertificateFreer {
  void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using CertificatePtr = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

// CryptDecodeObject into a zero-filled buffer of the size it asks for.
std::vector<BYTE> Decode(LPCSTR structType, const CRYPT_ATTR_BLOB& blob) {
  DWORD size = 0;
  // The first call, with a null buffer, only reports the size; callers treat an empty result as
  // failure.
  if (!CryptDecodeObject(kEncoding, structType, blob.pbData, blob.cbData, 0, nullptr, &size) || size == 0) return {};
  std::vector<BYTE> buffer(size, 0);
  if (!CryptDecodeObject(kEncoding, structType, blob.pbData, blob.cbData, 0, buffer.data(), &size)) return {};
  return buffer;
}

// Returns the first attribute with this identifier that has at least one value, so callers may
// read rgValue[0] without checking cValue; attributes with a null identifier are skipped.
const CRYPT_ATTRIBUTE* FindAttribute(const CRYPT_ATTRIBUTES& attributes, const char* oid) {
  for (DWORD i = 0; i < attributes.cAttr; ++i)
    if (attributes.rgAttr[i].pszObjId && std::string_view(attributes.rgAttr[i].pszObjId) == oid &&
        attributes.rgAttr[i].cValue > 0)
      return &attributes.rgAttr[i];
  return nullptr;
}

// Only signer index 0 is read. The buffer holds a CMSG_SIGNER_INFO followed by the data its
// pointers refer to, so it must outlive any pointer cast from it.
std::vector<BYTE> SignerInfoBuffer(HCRYPTMSG message) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0) return {};
  std::vector<BYTE> buffer(size, 0);
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) return {};
  return buffer;
}

std::optional<std::u16string> NameOf(const CERT_CONTEXT* certificate, DWORD flags) {
  // The length counts the terminator, so 1 means an empty name and gives nothing.
  const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, nullptr, 0);
  if (length <= 1) return std::nullopt;
  std::vector<wchar_t> buffer(length, 0);
  CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, buffer.data(), length);
  // With CERT_NAME_ISSUER_FLAG the issuer's name is read instead of the subject's.
  return FromWide(buffer.data());
}

CertificateFacts FactsOf(const CERT_CONTEXT* certificate) {
  CertificateFacts facts;
  const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
  // Example: stored bytes 34 12 become 12 34, the order der::WithoutPadByte and readers expect.
  std::vector<uint8_t> bigEndian(serial.pbData, serial.pbData + serial.cbData);  // stored least significant first
  std::reverse(bigEndian.begin(), bigEndian.end());
  const auto digits = der::WithoutPadByte(bigEndian);
  facts.serial.assign(digits.begin(), digits.end());
  facts.issuer = NameOf(certificate, CERT_NAME_ISSUER_FLAG);
  facts.subject = NameOf(certificate, 0);
  return facts;
}

// The certificate is matched by the signer's issuer and serial number; null when the store has
// none, and the returned pointer frees it.
CertificatePtr FindSignerCertificate(HCERTSTORE store, const CMSG_SIGNER_INFO& signer) {
  CERT_INFO wanted{};
  wanted.Issuer = signer.Issuer;
  wanted.SerialNumber = signer.SerialNumber;
  return CertificatePtr(CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
}

int64_t UnixSecondsOf(const FILETIME& time) {
  // Example: ticks equal to kFileTimeOf1970 plus 10000000 give 1 second.
  const int64_t ticks = static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return (ticks - kFileTimeOf1970) / 10000000;
}

// The opus information is decoded by the shared DER reader, not by
// CryptDecodeObject: Wine's decoder swaps the bytes of the program name.
void ReadOpus(const CMSG_SIGNER_INFO& signer, SignerFacts& facts) {
  // Leaves facts untouched when the attribute is absent or cannot be parsed; opusDecoded is set
  // only on a successful parse.
  const CRYPT_ATTRIBUTE* attribute = FindAttribute(signer.AuthAttrs, SPC_SP_OPUS_INFO_OBJID);
  if (!attribute) return;
  const auto opus = der::ParseOpusInfo({attribute->rgValue[0].pbData, attribute->rgValue[0].cbData});
  if (!opus) return;
  facts.opusDecoded = true;
  facts.programName = opus->programName;
  facts.publisherLink = opus->publisherLink;
  facts.moreInfoLink = opus->moreInfoLink;
}

std::optional<TimeStampFacts> CounterSigner(HCERTSTORE store, const CMSG_SIGNER_INFO& signer) {
  // The counter-signature is an unauthenticated attribute holding a PKCS #7 SignerInfo. Its
  // certificate is sought in the outer message's store, and its time comes from its signing-time
  // attribute decoded to a FILETIME.
  const CRYPT_ATTRIBUTE* attribute = FindAttribute(signer.UnauthAttrs, szOID_RSA_counterSign);
  if (!attribute) return std::nullopt;
  const std::vector<BYTE> buffer = Decode(PKCS7_SIGNER_INFO, attribute->rgValue[0]);
  if (buffer.empty()) return std::nullopt;
  const auto* counter = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  TimeStampFacts facts;
  if (const CertificatePtr certificate = FindSignerCertificate(store, *counter)) facts.certificate = FactsOf(certificate.get());
  if (const CRYPT_ATTRIBUTE* time = FindAttribute(counter->AuthAttrs, szOID_RSA_signingTime)) {
    const std::vector<BYTE> decoded = Decode(szOID_RSA_signingTime, time->rgValue[0]);
    if (decoded.size() >= sizeof(FILETIME)) facts.time = UnixSecondsOf(*reinterpret_cast<const FILETIME*>(decoded.data()));
  }
  // Returned even when neither the certificate nor the time was found.
  return facts;
}

// Members are destroyed in reverse order, so the store built on the message is closed before the
// message.
struct DecodedMessage {
  MessagePtr message;
  StorePtr store;
};

// A PKCS #7 ContentInfo held in an attribute value, with its certificates.
std::optional<DecodedMessage> OpenMessage(const CRYPT_ATTR_BLOB& blob) {
  // A message type of 0 lets CryptoAPI read the type from the data; TRUE marks the one update as
  // the last.
  MessagePtr message(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!message || !CryptMsgUpdate(message.get(), blob.pbData, blob.cbData, TRUE)) return std::nullopt;
  StorePtr store(CertOpenStore(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message.get()));
  if (!store) return std::nullopt;
  return DecodedMessage{std::move(message), std::move(store)};
}

std::vector<BYTE> MessageContent(HCRYPTMSG message) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, CMSG_CONTENT_PARAM, 0, nullptr, &size) || size == 0) return {};
  std::vector<BYTE> buffer(size, 0);
  if (!CryptMsgGetParam(message, CMSG_CONTENT_PARAM, 0, buffer.data(), &size)) return {};
  // The second call reports the bytes it actually wrote, which the buffer is trimmed to.
  buffer.resize(size);
  return buffer;
}

// The token read by the shared DER reader, for tokens CryptoAPI cannot open
// (Wine's decoder rejects the attribute certificates some time-stamping
// services add to the certificate set).
std::optional<TimeStampFacts> Rfc3161FromDer(const CRYPT_ATTR_BLOB& blob) {
  // The time and the signer certificate both come from the DER reader; a certificate CryptoAPI
  // cannot parse leaves facts.certificate empty.
  const auto token = der::ParseTimeStampToken({blob.pbData, blob.cbData});
  if (!token) return std::nullopt;
  TimeStampFacts facts;
  facts.time = token->time;
  if (!token->signerCertificate.empty()) {
    const CertificatePtr certificate(CertCreateCertificateContext(
        X509_ASN_ENCODING, token->signerCertificate.data(), static_cast<DWORD>(token->signerCertificate.size())));
    if (certificate) facts.certificate = FactsOf(certificate.get());
  }
  return facts;
}

// CryptoAPI is tried first; the DER reader is used when the token cannot be opened, has no signer,
// or yields no certificate or no time.
std::optional<TimeStampFacts> Rfc3161TimeStamp(const CMSG_SIGNER_INFO& signer) {
  const CRYPT_ATTRIBUTE* attribute = FindAttribute(signer.UnauthAttrs, kRfc3161Oid);
  if (!attribute) return std::nullopt;
  const auto token = OpenMessage(attribute->rgValue[0]);
  if (!token) return Rfc3161FromDer(attribute->rgValue[0]);
  const std::vector<BYTE> signerBuffer = SignerInfoBuffer(token->message.get());
  if (signerBuffer.empty()) return Rfc3161FromDer(attribute->rgValue[0]);
  const auto* tokenSigner = reinterpret_cast<const CMSG_SIGNER_INFO*>(signerBuffer.data());
  TimeStampFacts facts;
  if (const CertificatePtr certificate = FindSignerCertificate(token->store.get(), *tokenSigner))
    facts.certificate = FactsOf(certificate.get());
  const std::vector<BYTE> content = MessageContent(token->message.get());
  std::span<const uint8_t> tstInfo(content.data(), content.size());
  der::Reader reader(tstInfo);
  // The content may arrive wrapped in an OCTET STRING; when it is, only the inner bytes go to
  // der::TstInfoTime, otherwise the content is used as is.
  if (const auto wrapped = reader.Expect(der::kOctetString)) tstInfo = wrapped->content;
  facts.time = der::TstInfoTime(tstInfo);
  if (!facts.certificate || !facts.time) return Rfc3161FromDer(attribute->rgValue[0]);
  return facts;
}

// Gathers the digest identifier, opus information, signer certificate and both kinds of time stamp
// for one SignerInfo; each part is left empty when absent.
SignerFacts ReadSigner(HCERTSTORE store, const CMSG_SIGNER_INFO& signer) {
  SignerFacts facts;
  if (signer.HashAlgorithm.pszObjId) facts.digestOid = signer.HashAlgorithm.pszObjId;
  ReadOpus(signer, facts);
  if (const CertificatePtr certificate = FindSignerCertificate(store, signer)) facts.certificate = FactsOf(certificate.get());
  facts.counterSigner = CounterSigner(store, signer);
  facts.rfc3161 = Rfc3161TimeStamp(signer);
  return facts;
}

// Maps the digest choice to its CryptoAPI algorithm id; any other value gives 0.
ALG_ID AlgorithmId(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return CALG_MD5;
    case DigestAlgorithm::Sha1: return CALG_SHA1;
    case DigestAlgorithm::Sha256: return CALG_SHA_256;
    case DigestAlgorithm::Sha384: return CALG_SHA_384;
    case DigestAlgorithm::Sha512: return CALG_SHA_512;
  }
  return 0;
}

// unique_ptr treats only nullptr as empty, so a handle equal to INVALID_HANDLE_VALUE must be
// released by hand, as at the check after CreateFileW.
struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using HandlePtr = std::unique_ptr<void, HandleCloser>;

// Reads `length` bytes at `offset`; false when the file has fewer.
bool ReadAt(HANDLE file, uint64_t offset, uint64_t length, std::vector<uint8_t>& out) {
  // The output is sized to length first and zero-filled; reads go in pieces of at most 1 MiB, and
  // a read of 0 bytes means the end came first.
  out.assign(static_cast<size_t>(length), 0);
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
  size_t done = 0;
  while (done < out.size()) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 20));
    if (!ReadFile(file, out.data() + done, chunk, &read, nullptr) || read == 0) return false;
    done += read;
  }
  return true;
}

// True unless the file's first certificate entry is plainly not PKCS #7
// signed data. Such a file has no signature to verify or read, and one trust
// service in use (Wine's) faults on an X.509 entry instead of saying so.
// Only the headers and the entry's header are read.
bool MayHoldSignature(std::u16string_view path) {
  // Shares reading and writing so a file another process has open for writing can still be
  // inspected.
  HandlePtr file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    // Released so the deleter does not call CloseHandle on INVALID_HANDLE_VALUE, which is not
    // null.
    file.release();
    return true;  // the service gives its own answer
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return true;
  const auto fileSize = static_cast<uint64_t>(size.QuadPart);
  std::vector<uint8_t> bytes;
  // A file shorter than 0x40 bytes cannot hold the offset at 0x3C, so it has no signature.
  if (fileSize < 0x40 || !ReadAt(file.get(), 0, 0x40, bytes)) return false;
  // The 32-bit little-endian offset at 0x3C; bytes 80 00 00 00 give 0x80.
  const uint32_t lfanew = bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | static_cast<uint32_t>(bytes[0x3F]) << 24;
  // Reads from the start up to the header size reported for that offset, capped at the file size;
  // a read failure leaves the answer to the service.
  if (!ReadAt(file.get(), 0, std::min<uint64_t>(fileSize, AuthenticodeHeaderBytes(lfanew)), bytes)) return true;
  const auto layout = LocateAuthenticodeLayout(bytes, fileSize);
  std::vector<uint8_t> header;
  // No layout or no certificate table means no signature; otherwise the 8-byte header of the first
  // entry is read.
  if (!layout || !layout->tableOffset || !ReadAt(file.get(), *layout->tableOffset, 8, header)) return false;
  const auto entry = FirstCertificateEntryFromHeader(header, *layout);
  return entry && entry->type == kPkcsSignedDataCertificate;
}

}  // namespace

// The parts are hashed in order as one stream. PROV_RSA_AES is used because it offers the SHA-2
// algorithms, and the 64-byte buffer fits the longest (SHA-512). The result is empty if any step
// fails, and a failed piece stops all later parts.
std::vector<uint8_t> DigestParts(DigestAlgorithm algorithm, std::span<const std::span<const uint8_t>> parts) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return {};
  std::vector<uint8_t> digest;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, AlgorithmId(algorithm), 0, 0, &hash)) {
    bool ok = true;
    for (const auto part : parts) {
      for (size_t done = 0; ok && done < part.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(part.size() - done, 0x40000000));
        ok = CryptHashData(hash, part.data() + done, chunk, 0) != 0;
        done += chunk;
      }
    }
    std::array<BYTE, 64> value{};
    DWORD length = static_cast<DWORD>(value.size());
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, value.data(), &length, 0)) digest.assign(value.begin(), value.begin() + length);
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return digest;
}

namespace {

// WinVerifyTrust on the file as stored on disk (no user interface, no
// revocation checks).
TrustVerdict VerifyFileTrust(std::u16string_view path) {
  // Returns a no-signature verdict without loading wintrust.dll.
  if (!MayHoldSignature(path)) return {true, kTrustNoSignature, kTrustNoSignature};
  // This default verdict is returned when wintrust.dll or its function is unavailable;
  // serviceAvailable is set only after the call.
  TrustVerdict verdict;
  std::array<wchar_t, MAX_PATH> system{};
  const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return verdict;
  const std::wstring library = std::wstring(system.data(), length) + L"\\wintrust.dll";
  // The full path keeps the loader from searching the program's and the current folder; the
  // altered search path makes the DLL's own dependencies resolve from the system folder.
  HMODULE wintrust = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!wintrust) return verdict;
  using VerifyFunction = LONG(WINAPI*)(HWND, GUID*, LPVOID);
  const auto verify = reinterpret_cast<VerifyFunction>(reinterpret_cast<void*>(GetProcAddress(wintrust, "WinVerifyTrust")));
  if (verify) {
    const std::wstring file = Wide(path);
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    // State action 0 keeps no state, so no closing call is needed.
    data.dwStateAction = 0;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // Clearing the last error first means lastError reflects only this call.
    SetLastError(0);
    const LONG status = verify(nullptr, &action, &data);
    verdict.lastError = GetLastError();
    verdict.status = static_cast<uint32_t>(status);
    verdict.serviceAvailable = true;
  }
  // The library is freed after the call; the verdict holds only plain values copied out of it.
  FreeLibrary(wintrust);
  return verdict;
}

// The embedded PKCS #7 signature through CryptQueryObject; nothing when the
// file has none or it cannot be decoded.
std::optional<SignatureFacts> ReadFileSignature(std::u16string_view path) {
  // Files already ruled out by MayHoldSignature are not passed to CryptQueryObject.
  if (!MayHoldSignature(path)) return std::nullopt;
  const std::wstring file = Wide(path);
  DWORD encoding = 0, contentType = 0, formatType = 0;
  HCERTSTORE rawStore = nullptr;
  HCRYPTMSG rawMessage = nullptr;
  // Accepts only an embedded PKCS #7 signature in binary form and returns its certificate store
  // and message.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &rawStore, &rawMessage,
                        nullptr))
    return std::nullopt;
  // Wrapped at once so both are freed on every return path.
  const StorePtr store(rawStore);
  const MessagePtr message(rawMessage);
  const std::vector<BYTE> signerBuffer = SignerInfoBuffer(message.get());
  if (signerBuffer.empty()) return std::nullopt;
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signerBuffer.data());
  SignatureFacts facts;
  facts.primary = ReadSigner(store.get(), *signer);
  if (const CRYPT_ATTRIBUTE* nested = FindAttribute(signer->UnauthAttrs, kNestedSignatureOid)) {
    // Each value of the nested-signature attribute is its own ContentInfo with its own
    // certificates; values that cannot be opened, or that have no signer, are skipped without
    // counting toward the cap.
    for (DWORD i = 0; i < nested->cValue && facts.nested.size() < kMaxNestedSignatures; ++i) {
      const auto inner = OpenMessage(nested->rgValue[i]);
      if (!inner) continue;
      const std::vector<BYTE> innerBuffer = SignerInfoBuffer(inner->message.get());
      if (innerBuffer.empty()) continue;
      // Each inner signer's certificates are sought in its own message's store, not the outer one.
      facts.nested.push_back(ReadSigner(inner->store.get(), *reinterpret_cast<const CMSG_SIGNER_INFO*>(innerBuffer.data())));
    }
  }
  return facts;
}

}  // namespace

// WinVerifyTrust and CryptQueryObject each open the file; they share nothing.
FileSignature CheckFileSignature(std::u16string_view path) { return {VerifyFileTrust(path), ReadFileSignature(path)}; }

std::optional<CivilTime> LocalCivilTime(int64_t unixSeconds) {
  // Example: 0 seconds gives ticks equal to kFileTimeOf1970; negative seconds, and products that
  // come out negative, give nothing.
  const int64_t ticks = unixSeconds * 10000000 + kFileTimeOf1970;
  if (unixSeconds < 0 || ticks < 0) return std::nullopt;
  // The tick count is split into its low and high 32 bits.
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  FILETIME local{};
  SYSTEMTIME parts{};
  // The conversion to local time uses the system's time zone settings.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) return std::nullopt;
  return CivilTime{parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond};
}

}  // namespace torv::platform
