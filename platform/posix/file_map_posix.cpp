// POSIX file mapping: mmap(MAP_PRIVATE) of the whole file.
//
// A page of a mapped file that the file no longer holds (another program cut
// the file short while it was open) raises SIGBUS when touched. Every live
// view is listed in a fixed table of address ranges; the SIGBUS handler puts a
// zero page in place of such a page inside a listed range, notes the loss and
// returns, so the read that faulted runs again and reads zeros. A SIGBUS
// anywhere else goes to the handler that was there before, or ends the
// program as it would have without ours.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "document/text.h"
#include "document/utf8.h"
#include "platform/file_map.h"

namespace torv::platform {

namespace {

// Views listed at once; a file opened while every slot is taken is read
// instead of mapped.
constexpr size_t kSlots = 256;

struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> start{0};  // 0 while the slot lists no range
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> lost{false};
};

Slot g_slots[kSlots];
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;

void PassOn(int signal, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if ((g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler != SIG_DFL &&
      g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
    return;
  }
  // The default action, once the handler returns: it ends the program.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  // Only a fault of the system has an address; a SIGBUS sent by a program has none.
  const auto address = info->si_code > 0 ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  for (Slot& slot : g_slots) {
    if (address == 0) break;
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start == 0 || address < start || address >= slot.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(address & ~(g_pageSize - 1));
    if (::mmap(page, g_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.lost.store(true, std::memory_order_relaxed);
      return;
    }
    break;
  }
  PassOn(signal, info, context);
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_pageSize = static_cast<uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
  });
}

// A free slot listing the pages of [start, start + length), or kSlots when
// none is free.
size_t ListRange(uintptr_t start, size_t length) {
  const uintptr_t end = (start + length + g_pageSize - 1) & ~(g_pageSize - 1);
  for (size_t i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true)) continue;
    g_slots[i].lost.store(false);
    g_slots[i].end.store(end, std::memory_order_release);
    g_slots[i].start.store(start, std::memory_order_release);
    return i;
  }
  return kSlots;
}

void UnlistRange(size_t slot) {
  g_slots[slot].start.store(0, std::memory_order_release);
  g_slots[slot].end.store(0, std::memory_order_release);
  g_slots[slot].taken.store(false, std::memory_order_release);
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

class FileMapping {
 public:
  FileMapping(void* view, size_t length, size_t slot, dev_t device, ino_t inode)
      : view_(view), length_(length), slot_(slot), device_(device), inode_(inode) {}
  ~FileMapping() {
    UnlistRange(slot_);
    ::munmap(view_, length_);
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  bool Is(const struct stat& info) const { return info.st_dev == device_ && info.st_ino == inode_; }
  bool Lost() const { return g_slots[slot_].lost.load(std::memory_order_relaxed); }

 private:
  void* view_;
  size_t length_;
  size_t slot_;
  dev_t device_;
  ino_t inode_;
};

MappedFile MapFileCopyOnWrite(std::u16string_view path) {
  MappedFile result;
  const std::string native = BytesOfFileName(path);
  Descriptor file;
  file.fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return result;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return result;
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size >= (uint64_t{1} << 32)) {
    result.status = ReadStatus::TooLarge;
    return result;
  }
  result.status = ReadStatus::Ok;
  if (size == 0) return result;  // nothing to map: the caller reads it
  InstallHandler();
  void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd, 0);
  if (view == MAP_FAILED) return result;
  const size_t slot = ListRange(reinterpret_cast<uintptr_t>(view), size);
  if (slot == kSlots) {
    ::munmap(view, size);
    return result;
  }
  result.mapping = std::make_shared<FileMapping>(view, size, slot, info.st_dev, info.st_ino);
  result.bytes = {static_cast<uint8_t*>(view), static_cast<size_t>(size)};
  return result;
}

bool MapsFile(const FileMapping& mapping, std::u16string_view path) {
  struct stat info {};
  return ::stat(BytesOfFileName(path).c_str(), &info) == 0 && mapping.Is(info);
}

bool MappedFileBlocksReplace() { return false; }

bool PagesLost(const FileMapping& mapping) { return mapping.Lost(); }

}  // namespace torv::platform
