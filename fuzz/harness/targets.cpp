#include "fuzz/harness/targets.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/document.h"
#include "document/text.h"
#include "fuzz/harness/directory_image.h"
#include "views/navigation.h"

namespace torv::fuzz {

namespace {

constexpr int kResourceDirectory = 2;

// The certificate view verifies and decodes the file on disk, not the bytes
// in memory: each input is written to a file of this process first, so the
// fuzzer reaches that code too.
struct InputFile {
  std::string path =
      (std::filesystem::temp_directory_path() / ("torv-fuzz-" + std::to_string(::getpid()) + ".exe")).string();
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

std::u16string InputOnDisk(const std::vector<uint8_t>& bytes) {
  static const InputFile file;
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? Utf8ToUtf16(file.path) : u"fuzz.exe";
}

}  // namespace

WorkBound SubsystemBound() {
  WorkBound bound;
  bound.maxNodes = 24;
  bound.maxTouchRows = 32;
  bound.maxDetailRows = 16;
  bound.maxEditRows = 8;
  bound.maxLowerEditRows = 1;
  bound.editTexts = 1;
  bound.reshowEdits = false;  // the cell-edit and open targets show edited bytes again
  return bound;
}

int FuzzDirectories(const uint8_t* data, size_t size, std::initializer_list<int> directories,
                    const WorkBound& bound) {
  if (size > kMaxFileInput) return -1;
  auto image = BuildDirectoryImage(data, size, directories);
  if (!image) return -1;
  Document doc;
  const std::u16string path = InputOnDisk(image->bytes);
  LoadDocument(doc, path, std::move(image->bytes));
  const std::u16string_view label = DirectoryName(image->directory);
  const bool resources = image->directory == kResourceDirectory;
  ExerciseNodes(
      doc, [&](std::u16string_view node) { return node == label || (resources && node == u"AppManifest"); }, bound);
  return 0;
}

int FuzzFileNodes(const uint8_t* data, size_t size, const std::function<bool(std::u16string_view)>& wanted,
                  const WorkBound& bound) {
  if (size > kMaxFileInput) return -1;
  Document doc;
  std::vector<uint8_t> bytes(data, data + size);
  const std::u16string path = InputOnDisk(bytes);
  LoadDocument(doc, path, std::move(bytes));
  (void)StatusParts(doc);
  ExerciseNodes(doc, wanted, bound);
  return 0;
}

}  // namespace torv::fuzz
