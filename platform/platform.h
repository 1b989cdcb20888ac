// What the operating system answers differently. platform/win32 and
// platform/posix implement this header; the build links exactly one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::platform {

enum class ReadStatus { Ok, CannotOpen, TooLarge, NoMemory, ReadFailed };

struct FileContents {
  ReadStatus status = ReadStatus::CannotOpen;
  std::vector<uint8_t> bytes;
};

// Reads a whole file (shared for reading, existing files only). Files of
// 4 GiB or more are refused with TooLarge before anything is read.
FileContents ReadWholeFile(std::u16string_view path);

// Writes bytes to a temporary file beside `path` and replaces `path` only
// after the whole write succeeded; a failure leaves `path` as it was.
enum class WriteStatus { Ok, CannotCreate, WriteFailed };
WriteStatus WriteFileAtomic(std::u16string_view path, std::span<const uint8_t> bytes);

// Seconds since 1970-01-01 UTC.
int64_t CurrentUnixTime();

// The current directory and the long form of a path (the path unchanged
// where the system has no such conversion or it fails).
std::u16string CurrentDirectory();
std::u16string LongPathName(std::u16string_view path);

// Digests as upper-case hexadecimal; empty on failure.
std::u16string Md5Hex(std::span<const uint8_t> bytes);

}  // namespace torv::platform
