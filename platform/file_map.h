// A file's bytes mapped into memory copy-on-write: the pages are read from the
// file when first touched, writes through the view stay in this process and
// never reach the file. platform/posix (mmap, MAP_PRIVATE) and platform/win32
// (CreateFileMapping, FILE_MAP_COPY) implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace torv::platform {

// One mapped view; released when the last owner lets go of it.
class FileMapping;

struct MappedFile {
  // Ok with a mapping; Ok without one when the file can be read but not
  // mapped (empty, not a plain file, no address space): read it instead.
  ReadStatus status = ReadStatus::CannotOpen;
  std::shared_ptr<FileMapping> mapping;
  // The whole file, writable; the view runs on to the end of its last page,
  // which the system fills with zeros past the file's end.
  std::span<uint8_t> bytes;
};

// Maps a whole file (shared for reading, existing files only). Files of
// 4 GiB or more are refused with TooLarge.
MappedFile MapFileCopyOnWrite(std::u16string_view path);

// True when `path` names the file the mapping was made from (the same file,
// whatever the spelling of its path).
bool MapsFile(const FileMapping& mapping, std::u16string_view path);

// True where the system refuses to replace or delete a file while a view of
// it is mapped (Windows): a save onto that file must let the mapping go first.
bool MappedFileBlocksReplace();

// True once a page of the view could not be read from the file (another
// program cut the file short, or the disk failed): that page reads zeros
// from then on instead of ending the program.
bool PagesLost(const FileMapping& mapping);

}  // namespace torv::platform
