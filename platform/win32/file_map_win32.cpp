// Windows file mapping: a PAGE_WRITECOPY section of the whole file and a
// FILE_MAP_COPY view of it. While the view lives the system refuses to cut
// the file short, replace or delete it, so no page of the view goes missing;
// a save onto the file handles that by letting the view go first.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_map.h"

namespace torv::platform {

namespace {
std::wstring Wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId& other) const {
    return volume == other.volume && high == other.high && low == other.low;
  }
};

bool IdOf(HANDLE file, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// Files on removable, network and other drives are read instead: a view of
// them could lose its pages when the medium or the connection goes away.
bool OnFixedDrive(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1];
  return GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) && GetDriveTypeW(volume) == DRIVE_FIXED;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};
}  // namespace

class FileMapping {
 public:
  FileMapping(void* view, FileId id) : view_(view), id_(id) {}
  ~FileMapping() { UnmapViewOfFile(view_); }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  const FileId& Id() const { return id_; }

 private:
  void* view_;
  FileId id_;
};

MappedFile MapFileCopyOnWrite(std::u16string_view path) {
  MappedFile result;
  const std::wstring wide = Wide(path);
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return result;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return result;
  if (static_cast<uint64_t>(size.QuadPart) >= (uint64_t{1} << 32)) {
    result.status = ReadStatus::TooLarge;
    return result;
  }
  result.status = ReadStatus::Ok;
  FileId id;
  // Empty files and devices cannot be mapped, other drives are not: the caller reads them.
  if (size.QuadPart == 0 || GetFileType(file.get()) != FILE_TYPE_DISK || !OnFixedDrive(wide) || !IdOf(file.get(), id))
    return result;
  Handle section(CreateFileMappingW(file.get(), nullptr, PAGE_WRITECOPY, 0, 0, nullptr));
  if (!section.valid()) return result;
  // The view keeps the section and the file alive until it is unmapped; the
  // handles close here, as after a read.
  void* view = MapViewOfFile(section.get(), FILE_MAP_COPY, 0, 0, 0);
  if (view == nullptr) return result;
  result.mapping = std::make_shared<FileMapping>(view, id);
  result.bytes = {static_cast<uint8_t*>(view), static_cast<size_t>(size.QuadPart)};
  return result;
}

bool MapsFile(const FileMapping& mapping, std::u16string_view path) {
  Handle file(CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FileId id;
  return file.valid() && IdOf(file.get(), id) && id == mapping.Id();
}

bool MappedFileBlocksReplace() { return true; }

// The file cannot shrink while the view lives, so no page goes missing.
bool PagesLost(const FileMapping&) { return false; }

}  // namespace torv::platform
