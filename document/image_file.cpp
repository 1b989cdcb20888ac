// A FileImage from a file on disk, and its bytes back to disk.
#include "document/file_image.h"

namespace torv {

platform::ReadStatus OpenFileImage(std::u16string_view path, FileImage& image) {
  platform::MappedFile mapped = platform::MapFileCopyOnWrite(path);
  if (mapped.status != platform::ReadStatus::Ok) return mapped.status;
  if (mapped.mapping) {
    image = FileImage(std::move(mapped));
    return platform::ReadStatus::Ok;
  }
  platform::FileContents contents = platform::ReadWholeFile(path);
  if (contents.status == platform::ReadStatus::Ok) image = FileImage(std::move(contents.bytes));
  return contents.status;
}

platform::WriteStatus SaveImageBytes(FileImage& image, std::u16string_view path, uint64_t offset, uint64_t length) {
  if (!image.InFile(offset, length)) return platform::WriteStatus::WriteFailed;
  if (platform::MappedFileBlocksReplace() && image.MapsFile(path)) image.HoldInMemory();
  const auto bytes = image.FileBytes().subspan(offset, length);
  // A page of a view that the file lost since it was opened turns into zeros
  // when read here, where the platform catches the fault; the system's write
  // below would fail on it instead.
  for (size_t at = 0; at < bytes.size(); at += kPageSize) (void)*static_cast<const volatile uint8_t*>(&bytes[at]);
  return platform::WriteFileAtomic(path, bytes);
}

}  // namespace torv
