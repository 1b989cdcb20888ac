// POSIX implementation of the platform seam: plain stdio files, OpenSSL's
// libcrypto for digests.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "document/text.h"
#include "document/utf8.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {
// Lets FilePtr close the stream on every return path below.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

std::string NativePath(std::u16string_view path) { return BytesOfFileName(path); }
}  // namespace

FileContents ReadWholeFile(std::u16string_view path) {
  FileContents result;
  const std::string native = NativePath(path);
  struct stat info {};
  // A missing path or a non-regular file returns the default-constructed result untouched.
  if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return result;
  FilePtr file(std::fopen(native.c_str(), "rb"));
  if (!file) return result;
  // Files of 2^32 bytes or more are refused.
  if (static_cast<uint64_t>(info.st_size) >= (uint64_t{1} << 32)) {
    result.status = ReadStatus::TooLarge;
    return result;
  }
  try {
    // Room for the page padding up front, so the FileImage never moves the bytes.
    result.bytes.reserve((static_cast<size_t>(info.st_size) + 4095) / 4096 * 4096);
    result.bytes.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    result.status = ReadStatus::NoMemory;
    return result;
  }
  // An empty file skips fread and comes back Ok with no bytes.
  if (!result.bytes.empty() && std::fread(result.bytes.data(), 1, result.bytes.size(), file.get()) != result.bytes.size()) {
    result.bytes.clear();
    result.status = ReadStatus::ReadFailed;
    return result;
  }
  result.status = ReadStatus::Ok;
  return result;
}

WriteStatus WriteFileAtomic(std::u16string_view path, std::span<const uint8_t> bytes) {
  const std::string target = NativePath(path);
  // The temporary file sits beside the target, so rename moves it within one filesystem and
  // replaces the target in a single step.
  std::string temp = target + ".torv-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return WriteStatus::CannotCreate;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // An error or a zero-byte write stops the loop; the short count then fails the check below.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  struct stat old {};
  // An existing target's permission bits are copied; otherwise mkstemp's owner-only mode stays.
  if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  // On any failure the temporary file is removed and the target is left as it was.
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return WriteStatus::WriteFailed;
  }
  return WriteStatus::Ok;
}

int64_t CurrentUnixTime() { return static_cast<int64_t>(std::time(nullptr)); }

std::u16string CurrentDirectory() {
  std::string buffer(4096, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return {};
  // Trims the buffer at the NUL that getcwd wrote.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return FileNameFromBytes(buffer);
}

std::u16string LongPathName(std::u16string_view path) { return std::u16string(path); }

std::u16string Md5Hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A digest failure gives an empty string; otherwise each digest byte is appended through Hex2.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  std::u16string out;
  for (unsigned int i = 0; i < length; ++i) out += Hex2(digest[i]);
  return out;
}

}  // namespace torv::platform
