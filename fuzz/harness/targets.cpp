#include "fuzz/harness/targets.h"

#include <vector>

#include "document/document.h"
#include "fuzz/harness/directory_image.h"
#include "views/navigation.h"

namespace torv::fuzz {

namespace {

constexpr int kResourceDirectory = 2;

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
  LoadDocument(doc, u"fuzz.exe", std::move(image->bytes));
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
  LoadDocument(doc, u"fuzz.exe", std::vector<uint8_t>(data, data + size));
  (void)StatusParts(doc);
  ExerciseNodes(doc, wanted, bound);
  return 0;
}

}  // namespace torv::fuzz
