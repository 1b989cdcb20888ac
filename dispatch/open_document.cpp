// Opening a file: map or read it through the platform, then build the tree.
#include "dispatch/navigation.h"
#include "platform/platform.h"

namespace torv {

// Per-file caches are cleared before the image is replaced. Bumping imageGeneration makes the list
// owners recorded for the old image stop matching, and resetting history keeps undo from applying
// to the new bytes.
void LoadDocument(Document& doc, std::u16string path, FileImage image) {
  doc.stringScan.Clear();
  doc.suspicious.Clear();
  doc.code.reset();
  doc.codeRequests.clear();
  doc.codeListingCount = 0;
  doc.image = std::move(image);
  doc.path = std::move(path);
  ++doc.imageGeneration;
  doc.history.Reset();
  BuildTree(doc);
}

void LoadDocument(Document& doc, std::u16string path, std::vector<uint8_t> bytes) {
  LoadDocument(doc, std::move(path), FileImage(std::move(bytes)));
}

OpenStatus OpenDocument(Document& doc, std::u16string path) {
  // Marks are cleared first, so even a failed open, an empty path included, loses them while the
  // image, path and tree stay.
  doc.marks.ClearAll();
  path = StripQuotes(std::move(path));
  if (path.empty()) return OpenStatus::EmptyPath;
  FileImage image;
  switch (OpenFileImage(path, image)) {
    case platform::ReadStatus::CannotOpen:
      doc.status.message = u"Err: Could not open the file";
      return OpenStatus::CannotOpen;
    case platform::ReadStatus::TooLarge:
      doc.status.message = u"Err: File is 4 GiB or larger";
      return OpenStatus::TooLarge;
    case platform::ReadStatus::NoMemory:
      doc.status.message = u"Err: Couldn't allocate memory!";
      return OpenStatus::NoMemory;
    case platform::ReadStatus::ReadFailed:
      doc.status.message = u"Err: Could not read the file";
      return OpenStatus::ReadFailed;
    case platform::ReadStatus::Ok:
      break;
  }
  // The file name becomes the message before the Loaded check, so an empty file shows its name and
  // returns Empty without replacing the document.
  doc.status.message = FileNameOf(path);
  if (!image.Loaded()) return OpenStatus::Empty;
  LoadDocument(doc, std::move(path), std::move(image));
  return OpenStatus::Opened;
}

}  // namespace torv
