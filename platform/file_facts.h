// Facts about a file on disk that the file-information report shows: size,
// executable type, attribute word, times in the local time zone, version
// strings, and the MD5/SHA-1/SHA-256 digests of its bytes. platform/win32
// asks Windows; platform/posix answers the way Windows (and Wine) would.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::platform {

// What GetBinaryTypeW reports (the SCS_* values).
enum class BinaryType : uint32_t {
  Windows32 = 0,
  Dos = 1,
  Windows16 = 2,
  Pif = 3,
  Posix = 4,
  Os2_16 = 5,
  Windows64 = 6,
};

// A time in the local time zone, to the millisecond.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

struct FileTimes {
  LocalTime created;
  LocalTime modified;
  LocalTime accessed;
};

// File attribute bits, as Windows numbers them.
inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeHidden = 0x2;
inline constexpr uint32_t kAttributeSystem = 0x4;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeNormal = 0x80;

struct FileFacts {
  bool opened = false;  // the file exists and could be opened for reading
  uint64_t size = 0;
  std::optional<BinaryType> type;     // none when the system does not call it an executable
  std::optional<uint32_t> attributes;  // none when the query fails
  std::optional<FileTimes> times;      // none when they cannot be read
};

FileFacts ReadFileFacts(std::u16string_view path);

// Digests of the file's bytes as upper-case hexadecimal; each is empty when
// the file cannot be read or the digest fails.
struct FileDigests {
  std::u16string md5;
  std::u16string sha1;
  std::u16string sha256;
};
FileDigests DigestFile(std::u16string_view path);

// SHA-256 of several pieces in a row, upper-case hexadecimal; empty on failure.
std::u16string Sha256Hex(std::span<const std::span<const uint8_t>> pieces);

// The string values of a file's version resource for its first translation.
enum class VersionStatus {
  NoResource,     // the file has no version resource
  NoTranslation,  // it has one, but no readable translation list
  Found,
};
struct VersionStrings {
  VersionStatus status = VersionStatus::NoResource;
  // (name, value) for each of the asked names that has a non-empty value, in
  // the order asked.
  std::vector<std::pair<std::u16string, std::u16string>> values;
};
VersionStrings ReadVersionStrings(std::u16string_view path, std::span<const std::u16string_view> names);

}  // namespace torv::platform
