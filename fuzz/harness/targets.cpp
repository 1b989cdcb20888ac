#include "fuzz/harness/targets.h"

#include <string>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"
#include "fuzz/harness/directory_image.h"
#include "tests/support/pe_builder.h"

namespace torv::fuzz {

namespace {

constexpr int kResourceDirectory = 2;
constexpr int kCertificateDirectory = 4;

// The certificate view verifies and decodes the file on disk, not the bytes
// in memory: its inputs (and those opened as a file) are written to a file of
// this process first, so the fuzzer reaches that code too.
std::u16string InputOnDisk(const std::vector<uint8_t>& bytes) {
  return Utf8ToUtf16(test::WriteTempFile("fuzz-input.exe", bytes));
}

}  // namespace

WorkBound SubsystemBound() {
  WorkBound bound;
  // A dozen nodes reach every view a directory adds (each view is one
  // function, whatever the node), and a few rows reach every cell text.
  bound.maxNodes = 12;
  bound.maxTouchRows = 8;
  bound.maxDetailRows = 6;
  // Filter, sort and edits are the same code for every view; the cell-edit
  // and open targets try them in depth.
  bound.editTexts = 0;
  bound.filterAndSort = false;
  return bound;
}

int FuzzDirectories(const uint8_t* data, size_t size, std::initializer_list<int> directories,
                    const WorkBound& bound) {
  if (size > kMaxFileInput) return -1;
  auto image = BuildDirectoryImage(data, size, directories);
  if (!image) return -1;
  Document doc;
  // Only the certificate view reads the file on disk.
  const std::u16string path = image->directory == kCertificateDirectory ? InputOnDisk(image->bytes) : u"fuzz.exe";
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
