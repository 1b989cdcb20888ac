// The picture nodes and resource images: "Entropy" and "File map" with their
// pictures and hit tests on the input as a file, the image readers and
// re-wrapping on the input as every kind of resource, and the images of the
// resource entries of an image whose resource directory holds the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dispatch/navigation.h"
#include "document/document.h"
#include "fuzz/harness/directory_image.h"
#include "fuzz/harness/targets.h"
#include "pictures/entropy_profile.h"
#include "pictures/file_layout.h"
#include "pictures/picture.h"
#include "pictures/picture_views.h"
#include "pictures/resource_image.h"

namespace {

constexpr int kWidth = 640, kHeight = 400;

void DrawPictures(const torv::Document& doc) {
  const torv::FileLayout layout = torv::ReadFileLayout(doc.image);
  const torv::EntropyProfile profile = torv::ComputeEntropyProfile(doc.image.FileBytes());
  (void)torv::PictureSvg(torv::EntropyPicture(profile, layout, kWidth, kHeight));
  (void)torv::PictureSvg(torv::FileMapPicture(layout, kWidth, kHeight));
  for (int x = -1; x <= kWidth; x += 37) {
    (void)torv::EntropyBlockAt(profile, kWidth, x);
    (void)torv::FileMapSpanAt(layout, kWidth, kHeight, x, x * kHeight / kWidth);
  }
}

// The input as each kind of resource; group members are the input again.
void ReadAsResources(std::span<const uint8_t> bytes) {
  const torv::ResourceBytes data{bytes, bytes.size() + (bytes.empty() ? 0 : bytes[0])};
  const torv::MemberLookup members = [&](uint16_t, uint16_t id) -> std::optional<torv::ResourceBytes> {
    if (id % 3 == 0) return std::nullopt;
    return torv::ResourceBytes{bytes.subspan(std::min<size_t>(id % 64, bytes.size())), bytes.size()};
  };
  for (const std::optional<uint16_t> type : {std::optional<uint16_t>(), std::optional<uint16_t>(1),
                                             std::optional<uint16_t>(2), std::optional<uint16_t>(3),
                                             std::optional<uint16_t>(12), std::optional<uint16_t>(14)})
    (void)torv::ReadResourceImage(type, data, members, torv::ImageUse::Save);
}

// The image of every entry (a few) of every resource type node.
void SaveResourceImages(const uint8_t* data, size_t size) {
  auto image = torv::fuzz::BuildDirectoryImage(data, size, {2});
  if (!image) return;
  torv::Document doc;
  torv::LoadDocument(doc, u"fuzz.exe", std::move(image->bytes));
  const int root = torv::FindNode(doc, u"DIRECTORY_ENTRY_RESOURCE");
  if (root < 0) return;
  torv::SelectNode(doc, root);
  const std::vector<int> types = doc.tree.Children(root);
  for (size_t t = 0; t < types.size() && t < 8; ++t) {
    torv::SelectNode(doc, types[t]);
    for (size_t p = 0; p < doc.upper.VisibleCount() && p < 8; ++p) {
      torv::SelectUpperRow(doc, static_cast<int64_t>(p));
      (void)torv::ResourceImageOfRow(doc, doc.upper.IndexAt(p), torv::ImageUse::Save);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > torv::fuzz::kMaxFileInput) return -1;
  torv::fuzz::FuzzFileNodes(data, size, [](std::u16string_view label) {
    return label == torv::kEntropyLabel || label == torv::kFileMapLabel;
  });
  torv::Document doc;
  torv::LoadDocument(doc, u"fuzz.exe", std::vector<uint8_t>(data, data + size));
  DrawPictures(doc);
  ReadAsResources({data, size});
  SaveResourceImages(data, size);
  return 0;
}
