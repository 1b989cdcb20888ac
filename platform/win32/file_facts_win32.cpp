// Windows answers for the file facts of the file-information report:
// GetBinaryTypeW, GetFileAttributesW, GetFileTime in the local time zone,
// the version API, and CryptoAPI digests (RSA-and-AES provider).
#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

#include "document/text.h"
#include "platform/file_facts.h"

namespace torv::platform {

namespace {

// Each UTF-16 unit is copied into a wchar_t unchanged, so surrogate pairs pass through as they
// are.
std::wstring Wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

// Owns a handle returned by CreateFileW and closes it once, on scope exit; INVALID_HANDLE_VALUE is
// never closed, and copying is deleted so that no handle is closed twice.
struct FileHandle {
  HANDLE h;
  explicit FileHandle(HANDLE handle) : h(handle) {}
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

// Converts the UTC file time first to a SYSTEMTIME, then to local time using the active time zone
// (the null zone argument); if either step fails, the result is nothing.
std::optional<LocalTime> ToLocal(const FILETIME& time) {
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return std::nullopt;
  return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds};
}

std::optional<FileTimes> ReadTimes(HANDLE file) {
  FILETIME created{}, accessed{}, written{};
  if (!GetFileTime(file, &created, &accessed, &written)) return std::nullopt;
  // GetFileTime reports creation, access and write times in that order, but FileTimes takes
  // creation, write and access, so the order is switched here.
  const auto c = ToLocal(created), m = ToLocal(written), a = ToLocal(accessed);
  // The times come all together or not at all: one failed conversion drops all three.
  if (!c || !m || !a) return std::nullopt;
  return FileTimes{*c, *m, *a};
}

// One CryptoAPI hash on a verify-only RSA-and-AES context.
class CryptoHash {
 public:
  // ok_ becomes true only when both the context and the hash are created; otherwise Feed does
  // nothing and Hex returns an empty string.
  explicit CryptoHash(ALG_ID algorithm) {
    if (CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
      ok_ = CryptCreateHash(provider_, algorithm, 0, 0, &hash_) != 0;
  }
  ~CryptoHash() {
    if (hash_) CryptDestroyHash(hash_);
    if (provider_) CryptReleaseContext(provider_, 0);
  }
  CryptoHash(const CryptoHash&) = delete;
  CryptoHash& operator=(const CryptoHash&) = delete;
  void Feed(const uint8_t* data, size_t n) {
    for (size_t done = 0; ok_ && done < n;) {
      // CryptHashData takes a DWORD length, so each call gets at most 1 GiB; for example, 3 GiB is
      // hashed in three calls. A failed call clears ok_, which ends the loop.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 0x40000000));
      ok_ = CryptHashData(hash_, data + done, chunk, 0) != 0;
      done += chunk;
    }
  }
  std::u16string Hex() {
    // 64 bytes is large enough for the longest digest this context can produce; a 16-byte MD5
    // digest becomes 32 hex characters.
    BYTE digest[64];
    DWORD length = sizeof digest;
    if (!ok_ || !CryptGetHashParam(hash_, HP_HASHVAL, digest, &length, 0)) return {};
    std::u16string out;
    for (DWORD i = 0; i < length; ++i) out += Hex2(digest[i]);
    return out;
  }

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
  bool ok_ = false;
};

}  // namespace

FileFacts ReadFileFacts(std::u16string_view path) {
  FileFacts facts;
  if (path.empty()) return facts;
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // The attributes are kept even when opening the file fails afterwards.
  if (attributes != INVALID_FILE_ATTRIBUTES) facts.attributes = attributes;
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return facts;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.h, &size)) return facts;
  // opened is set only once the size has been read.
  facts.opened = true;
  facts.size = static_cast<uint64_t>(size.QuadPart);
  DWORD type = 0;
  // Only a binary type no greater than BinaryType::Windows64 is stored; any other value leaves
  // type unset.
  if (GetBinaryTypeW(wide.c_str(), &type) && type <= static_cast<DWORD>(BinaryType::Windows64))
    facts.type = static_cast<BinaryType>(type);
  facts.times = ReadTimes(file.h);
  return facts;
}

FileDigests DigestFile(std::u16string_view path) {
  FileDigests result;
  if (path.empty()) return result;
  FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return result;
  CryptoHash md5(CALG_MD5), sha1(CALG_SHA1), sha256(CALG_SHA_256);
  // One pass in 1 MiB blocks feeds all three hashes. A read error returns with every digest empty,
  // while an empty file yields the digests of empty input.
  std::unique_ptr<uint8_t[]> block(new uint8_t[1 << 20]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.h, block.get(), 1 << 20, &got, nullptr)) return result;
    if (got == 0) break;
    md5.Feed(block.get(), got);
    sha1.Feed(block.get(), got);
    sha256.Feed(block.get(), got);
  }
  result.md5 = md5.Hex();
  result.sha1 = sha1.Hex();
  result.sha256 = sha256.Hex();
  return result;
}

std::u16string Sha256Hex(std::span<const std::span<const uint8_t>> pieces) {
  CryptoHash sha256(CALG_SHA_256);
  // The pieces are hashed as one concatenated input.
  for (const auto& piece : pieces) sha256.Feed(piece.data(), piece.size());
  return sha256.Hex();
}

VersionStrings ReadVersionStrings(std::u16string_view path, std::span<const std::u16string_view> names) {
  VersionStrings result;
  const std::wstring wide = Wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  // When there is no version resource, the status stays at its default.
  if (size == 0) return result;
  std::vector<uint8_t> block(size);
  result.status = VersionStatus::NoTranslation;
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return result;
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      !translation || length < 4)
    return result;
  result.status = VersionStatus::Found;
  // The first translation pair names the string table: language and code page, four hex digits
  // each. For example, 0x0409 and 0x1200 give the key 04091200.
  const std::u16string prefix = u"\\StringFileInfo\\" + Hex4(translation[0]) + Hex4(translation[1]) + u"\\";
  for (const std::u16string_view name : names) {
    const std::wstring query = Wide(prefix + std::u16string(name));
    wchar_t* value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) || !value || chars == 0)
      continue;
    // The reported length can include the terminator, so the text is cut at its first null, which
    // drops that terminator and anything after it.
    std::u16string text(reinterpret_cast<const char16_t*>(value), chars);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    // Names whose value is empty are left out of the result.
    if (!text.empty()) result.values.emplace_back(std::u16string(name), std::move(text));
  }
  return result;
}

}  // namespace torv::platform
