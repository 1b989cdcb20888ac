// System look-ups without Windows: libraries are searched in configured
// folders (names match without regard to case), version texts and export
// names come from our own readers, and C++ names are undecorated by LLVM's
// Microsoft demangler.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <llvm/Demangle/Demangle.h>

#include "document/file_image.h"
#include "document/text.h"
#include "document/utf8.h"
#include "platform/common/pe_readers.h"
#include "platform/lookups.h"
#include "platform/platform.h"

namespace torv::platform {

namespace {

// The fallback folder, searched only when no folders are configured and this path is an existing
// directory.
constexpr char16_t kWineDllFolder[] = u"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
// The demangler's input is cut to kDecoratedCapacity UTF-16 units, and its output to
// kUndecoratedCapacity bytes before widening.
constexpr size_t kUndecoratedCapacity = 4095;
constexpr size_t kDecoratedCapacity = 4095;

// Only ASCII A–Z are lowered; other bytes, including those of multibyte UTF-8, stay as they are,
// so "KERNEL32.DLL" and "kernel32.dll" share a key but non-ASCII letters that differ in case do
// not.
std::string FoldAscii(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool IsDirectory(const std::string& path, struct stat* info) {
  return ::stat(path.c_str(), info) == 0 && S_ISDIR(info->st_mode);
}

// One folder's file names, folded, refreshed when the folder changes.
struct FolderIndex {
  // The folder's modification time when the index was built, compared down to the nanosecond to
  // decide on a rebuild.
  struct timespec modified {};
  bool built = false;
  // When two names fold to the same key, emplace keeps whichever readdir returned first.
  std::map<std::string, std::string> files;  // folded name -> name on disk
};

// One process-wide instance; every public function takes the mutex before touching either the
// configured list or the folder indexes.
struct LookupState {
  std::mutex mutex;
  std::vector<std::u16string> configured;
  std::map<std::string, FolderIndex> folders;
};

LookupState& State() {
  static LookupState state;
  return state;
}

// Null when the folder is not a directory; the pointer refers into state.folders, so it is used
// while the mutex is still held, before another call can rebuild the entry.
const FolderIndex* IndexOf(LookupState& state, const std::string& folder) {
  struct stat info {};
  if (!IsDirectory(folder, &info)) return nullptr;
  FolderIndex& index = state.folders[folder];
  if (index.built && index.modified.tv_sec == info.st_mtim.tv_sec && index.modified.tv_nsec == info.st_mtim.tv_nsec)
    return &index;
  index.files.clear();
  index.modified = info.st_mtim;
  index.built = true;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened is still marked built with no files, so it is not reopened
  // until its modification time changes.
  if (!dir) return &index;
  while (const dirent* entry = ::readdir(dir.get())) index.files.emplace(FoldAscii(entry->d_name), entry->d_name);
  return &index;
}

std::vector<std::u16string> EffectiveFolders(const LookupState& state) {
  // A non-empty configured list wins even when none of its folders exist; the fallback applies
  // only to an empty list.
  if (!state.configured.empty()) return state.configured;
  struct stat info {};
  if (IsDirectory(Utf16ToUtf8(kWineDllFolder), &info)) return {kWineDllFolder};
  return {};
}

}  // namespace

void SetSystemDirectories(std::vector<std::u16string> directories) {
  LookupState& state = State();
  const std::lock_guard lock(state.mutex);
  // Indexes of folders dropped from the list stay cached in state.folders.
  state.configured = std::move(directories);
}

std::vector<std::u16string> SystemDirectories() {
  LookupState& state = State();
  const std::lock_guard lock(state.mutex);
  return EffectiveFolders(state);
}

std::optional<std::u16string> FindSystemDll(std::u16string_view name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  const std::string wanted = FoldAscii(Utf16ToUtf8(name));
  LookupState& state = State();
  const std::lock_guard lock(state.mutex);
  for (const auto& folder : EffectiveFolders(state)) {
    const std::string native = BytesOfFileName(folder);
    const FolderIndex* index = IndexOf(state, native);
    if (!index) continue;
    const auto it = index->files.find(wanted);
    if (it == index->files.end()) continue;
    // The path uses the name as spelled on disk: "Kernel32.dll" finds key "kernel32.dll" and may
    // return ".../KERNEL32.dll"; stat then rejects a directory or a file removed since indexing.
    const std::string path = native + "/" + it->second;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return FileNameFromBytes(path);
  }
  return std::nullopt;
}

std::u16string ReadFileDescription(std::u16string_view path) { return ReadDescriptionOfLibrary(path); }

std::optional<std::u16string> UndecorateName(std::u16string_view name) {
  std::string narrow;
  // Only the low 8 bits of each UTF-16 unit are kept.
  for (char16_t c : name.substr(0, kDecoratedCapacity)) narrow.push_back(static_cast<char>(c & 0xFF));
  int status = 0;
  char* text = llvm::microsoftDemangle(narrow.c_str(), nullptr, nullptr, nullptr, &status);
  // std::free does nothing on null, so this frees both a null result and a text returned with a
  // failing status.
  if (text == nullptr || status != 0) {
    std::free(text);
    return std::nullopt;
  }
  std::string_view view(text);
  std::u16string out = Widen(view.substr(0, kUndecoratedCapacity));
  std::free(text);
  return out;
}

}  // namespace torv::platform
