// Windows implementation of the platform seam: CreateFileW, MoveFileExW for
// the atomic replace, CryptoAPI for digests.
#include <windows.h>
#include <wincrypt.h>

#include <ctime>
#include <new>

#include "document/text.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {
// Copies each UTF-16 unit into a wchar_t, which on Windows is the same 16-bit unit.
std::wstring Wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
std::u16string FromWide(const wchar_t* s, size_t n) { return std::u16string(s, s + n); }

// Owns one Win32 handle and closes it when destroyed or reset; only INVALID_HANDLE_VALUE, which
// CreateFileW returns on failure, counts as no handle.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    // Marking the handle empty keeps the destructor from closing it a second time.
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};
}  // namespace

FileContents ReadWholeFile(std::u16string_view path) {
  FileContents result;
  Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return result;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return result;
  // Files of 4 GiB or more get TooLarge before any memory is taken.
  if (static_cast<uint64_t>(size.QuadPart) >= (uint64_t{1} << 32)) {
    result.status = ReadStatus::TooLarge;
    return result;
  }
  try {
    // Room for the page padding up front, so the FileImage never moves the bytes.
    result.bytes.reserve((static_cast<size_t>(size.QuadPart) + 4095) / 4096 * 4096);
    // The reserve above rounds the size up to a multiple of 4096: 5000 bytes reserve 8192, and
    // 4096 bytes reserve 4096.
    result.bytes.resize(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    result.status = ReadStatus::NoMemory;
    return result;
  }
  size_t done = 0;
  while (done < result.bytes.size()) {
    // Each ReadFile asks for at most 1 GiB because its length is a DWORD; a read of 0 bytes before
    // the end means the file came up short, so the bytes are dropped.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(result.bytes.size() - done, 0x40000000));
    DWORD read = 0;
    if (!ReadFile(file.get(), result.bytes.data() + done, chunk, &read, nullptr) || read == 0) {
      result.bytes.clear();
      result.status = ReadStatus::ReadFailed;
      return result;
    }
    done += read;
  }
  result.status = ReadStatus::Ok;
  return result;
}

WriteStatus WriteFileAtomic(std::u16string_view path, std::span<const uint8_t> bytes) {
  const std::wstring target = Wide(path);
  // The data goes to a neighbouring file first and replaces the target only once complete and
  // flushed, so a failed write leaves the target as it was.
  const std::wstring temp = target + L".torv-tmp";
  {
    // No sharing; CREATE_ALWAYS overwrites a temp file left over from an earlier run.
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return WriteStatus::CannotCreate;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 0x40000000));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        ok = false;
        break;
      }
      done += written;
    }
    // Flushing first puts the data on disk before the rename can expose it.
    if (ok) ok = FlushFileBuffers(file.get()) != 0;
    // The handle is closed before DeleteFileW or MoveFileExW, which cannot act on a file held open
    // without sharing.
    file.reset();
    if (!ok) {
      DeleteFileW(temp.c_str());
      return WriteStatus::WriteFailed;
    }
  }
  // On failure the temp file is removed and the target is untouched.
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return WriteStatus::WriteFailed;
  }
  return WriteStatus::Ok;
}

int64_t CurrentUnixTime() { return static_cast<int64_t>(_time64(nullptr)); }

std::u16string CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buffer)), buffer);
  // When the buffer is too small, the call returns the size it needs, which is at least the buffer
  // length, so an over-long directory gives an empty string.
  if (n == 0 || n >= std::size(buffer)) return {};
  return FromWide(buffer, n);
}

std::u16string LongPathName(std::u16string_view path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetLongPathNameW(Wide(path).c_str(), buffer, static_cast<DWORD>(std::size(buffer)));
  // On failure or an over-long result, the path comes back unchanged.
  if (n == 0 || n >= std::size(buffer)) return std::u16string(path);
  return FromWide(buffer, n);
}

// Returns two Hex2 characters per digest byte (32 for MD5), or an empty string if any CryptoAPI
// step fails.
std::u16string Md5Hex(std::span<const uint8_t> bytes) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return {};
  std::u16string out;
  HCRYPTHASH hash = 0;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
    bool ok = true;
    size_t done = 0;
    // Hashed in pieces of at most 1 GiB; a failed piece stops the loop, and then no digest is
    // read.
    while (ok && done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 0x40000000));
      ok = CryptHashData(hash, bytes.data() + done, chunk, 0) != 0;
      done += chunk;
    }
    BYTE digest[16];
    DWORD length = sizeof digest;
    if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0))
      for (DWORD i = 0; i < length; ++i) out += Hex2(digest[i]);
    CryptDestroyHash(hash);
  }
  CryptReleaseContext(provider, 0);
  return out;
}

}  // namespace torv::platform
