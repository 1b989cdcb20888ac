// POSIX answers for the file facts of the file-information report, given the
// way Windows (and Wine, which maps POSIX files the same way) gives them:
// regular files carry the archive bit, files without any write permission
// are read-only, names that begin with a dot are hidden. The creation time is
// the birth time where the file system records one, else the earlier of the
// change and modification times.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "document/text.h"
#include "document/utf8.h"
#include "platform/file_facts.h"

namespace torv::platform {

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

LocalTime ToLocal(int64_t seconds, int64_t nanoseconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  LocalTime out;
  if (!localtime_r(&t, &parts)) return out;
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  out.milliseconds = static_cast<int>(nanoseconds / 1000000);
  return out;
}

std::u16string BaseName(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

uint16_t U16At(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t U32At(const uint8_t* b) { return static_cast<uint32_t>(U16At(b) | U16At(b + 2) << 16); }

// The executable type from the first bytes of the file, as GetBinaryTypeW
// gives it: a PE program by its machine (a DLL is not an executable), an NE
// program as 16-bit Windows or OS/2, any other MZ file as MS-DOS; a file
// without MZ only by its .com or .pif extension.
std::optional<BinaryType> ClassifyExecutable(FILE* file, std::u16string_view path) {
  uint8_t head[0x40] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (got < 2 || head[0] != 'M' || head[1] != 'Z') {
    const std::u16string name = FoldCase(BaseName(path));
    if (name.size() > 4 && name.ends_with(u".pif")) return BinaryType::Pif;
    if (name.size() > 4 && name.ends_with(u".com")) return BinaryType::Dos;
    return std::nullopt;
  }
  if (got < sizeof head) return BinaryType::Dos;
  const uint32_t offset = U32At(head + 0x3C);
  uint8_t nt[0x18] = {};
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(nt, 1, sizeof nt, file) < 4)
    return BinaryType::Dos;
  if (nt[0] == 'P' && nt[1] == 'E' && nt[2] == 0 && nt[3] == 0) {
    const uint16_t machine = U16At(nt + 4);
    const uint16_t characteristics = U16At(nt + 0x16);
    if (characteristics & 0x2000) return std::nullopt;  // IMAGE_FILE_DLL
    return (machine == 0x8664 || machine == 0xAA64 || machine == 0x200) ? BinaryType::Windows64 : BinaryType::Windows32;
  }
  if (nt[0] == 'N' && nt[1] == 'E') {
    uint8_t targetOs = 0;
    if (std::fseek(file, static_cast<long>(offset) + 0x36, SEEK_SET) == 0 && std::fread(&targetOs, 1, 1, file) == 1 &&
        targetOs == 1)
      return BinaryType::Os2_16;
    return BinaryType::Windows16;
  }
  return BinaryType::Dos;
}

std::optional<FileTimes> ReadTimes(const std::string& native, const struct stat& info) {
  FileTimes times;
  int64_t bornSeconds = 0, bornNanoseconds = 0;
  bool born = false;
#ifdef STATX_BTIME
  struct statx extended {};
  if (statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME)) {
    bornSeconds = extended.stx_btime.tv_sec;
    bornNanoseconds = extended.stx_btime.tv_nsec;
    born = true;
  }
#endif
  if (!born) {
    const bool changeFirst = info.st_ctim.tv_sec < info.st_mtim.tv_sec;
    bornSeconds = changeFirst ? info.st_ctim.tv_sec : info.st_mtim.tv_sec;
    bornNanoseconds = changeFirst ? info.st_ctim.tv_nsec : info.st_mtim.tv_nsec;
  }
  times.created = ToLocal(bornSeconds, bornNanoseconds);
  times.modified = ToLocal(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  times.accessed = ToLocal(info.st_atim.tv_sec, info.st_atim.tv_nsec);
  return times;
}

uint32_t AttributeWord(const struct stat& info, std::u16string_view path) {
  if (S_ISDIR(info.st_mode)) return kAttributeDirectory;
  uint32_t word = kAttributeArchive;
  if (!(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) word |= kAttributeReadOnly;
  const std::u16string name = BaseName(path);
  if (name.size() > 1 && name[0] == u'.' && name != u"..") word |= kAttributeHidden;
  return word;
}

}  // namespace

FileFacts ReadFileFacts(std::u16string_view path) {
  FileFacts facts;
  const std::string native = BytesOfFileName(path);
  struct stat info {};
  if (native.empty() || ::stat(native.c_str(), &info) != 0) return facts;
  facts.attributes = AttributeWord(info, path);
  if (!S_ISREG(info.st_mode)) return facts;
  FilePtr file(std::fopen(native.c_str(), "rb"));
  if (!file) return facts;
  facts.opened = true;
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.type = ClassifyExecutable(file.get(), path);
  facts.times = ReadTimes(native, info);
  return facts;
}

namespace {

struct DigestContext {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = false;
  explicit DigestContext(const EVP_MD* kind) { ok = context && EVP_DigestInit_ex(context, kind, nullptr) == 1; }
  ~DigestContext() { EVP_MD_CTX_free(context); }
  void Feed(const uint8_t* data, size_t n) { ok = ok && EVP_DigestUpdate(context, data, n) == 1; }
  std::u16string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context, digest, &length) != 1) return {};
    std::u16string out;
    for (unsigned int i = 0; i < length; ++i) out += Hex2(digest[i]);
    return out;
  }
};

}  // namespace

FileDigests DigestFile(std::u16string_view path) {
  FileDigests result;
  const std::string native = BytesOfFileName(path);
  struct stat info {};
  if (native.empty() || ::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return result;
  FilePtr file(std::fopen(native.c_str(), "rb"));
  if (!file) return result;
  DigestContext md5(EVP_md5()), sha1(EVP_sha1()), sha256(EVP_sha256());
  std::unique_ptr<uint8_t[]> block(new uint8_t[1 << 20]);
  for (;;) {
    const size_t got = std::fread(block.get(), 1, 1 << 20, file.get());
    if (got == 0) break;
    md5.Feed(block.get(), got);
    sha1.Feed(block.get(), got);
    sha256.Feed(block.get(), got);
  }
  if (std::ferror(file.get())) return result;
  result.md5 = md5.Hex();
  result.sha1 = sha1.Hex();
  result.sha256 = sha256.Hex();
  return result;
}

std::u16string Sha256Hex(std::span<const std::span<const uint8_t>> pieces) {
  DigestContext sha256(EVP_sha256());
  for (const auto& piece : pieces) sha256.Feed(piece.data(), piece.size());
  return sha256.Hex();
}

}  // namespace torv::platform
