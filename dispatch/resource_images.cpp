// The images in resource entries: the selected entry's image for the detail
// row, the window's picture pane and torv-cli's --save-image.
#include "decoders/resource_walk.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/text.h"

namespace torv {

namespace {

std::u16string SelectedLabel(const Document& doc) {
  const int selected = doc.tree.Selected();
  return selected < 0 ? std::u16string() : doc.tree.Node(selected).label;
}

ResourceBytes BytesOf(const FileImage& image, uint64_t dataEntry) {
  const ResourceData data = ReadResourceData(image, dataEntry);
  return {data.bytes, data.size};
}

}  // namespace

std::optional<SavedImage> ResourceImageOfRow(const Document& doc, int32_t upperIndex, ImageUse use) {
  const auto tree = ResourceTree::Open(doc.image);
  if (!tree) return std::nullopt;
  const auto entry = tree->EntryOfLabel(SelectedLabel(doc), upperIndex);
  if (!entry) return std::nullopt;
  // A named type passes no ID; a numeric type passes its ID.
  const std::optional<uint16_t> type = entry->type.Named() ? std::nullopt : std::optional(entry->type.Id());
  // The members of a group, indexed once by ID.
  std::map<uint16_t, uint64_t> members;
  uint16_t indexedType = 0;
  // `members` is rebuilt only when the member type differs from the last one indexed, so repeated
  // look-ups within one type walk the tree once. The lambda captures locals by reference and is
  // used only within ReadResourceImage.
  const MemberLookup lookup = [&](uint16_t memberType, uint16_t id) -> std::optional<ResourceBytes> {
    if (indexedType != memberType) {
      members = tree->DataEntriesById(memberType);
      indexedType = memberType;
    }
    const auto it = members.find(id);
    if (it == members.end()) return std::nullopt;
    return BytesOf(doc.image, it->second);
  };
  return ReadResourceImage(type, BytesOf(doc.image, entry->dataEntry), lookup, use);
}

void AddResourceImageRow(Document& doc, int32_t upperIndex, int32_t rowIndex) {
  const auto image = ResourceImageOfRow(doc, upperIndex, ImageUse::Describe);
  if (!image) return;
  std::u16string comment(ImageKindText(image->facts.kind));
  // Only icon and cursor groups that decoded soundly get the count. For example, 3 members give ",
  // the largest of 3 images".
  const bool group = image->facts.kind == ImageKind::IconGroup || image->facts.kind == ImageKind::CursorGroup;
  if (group && image->facts.Sound())
    comment += u", the largest of " + DecU(image->images) + (image->images == 1 ? u" image" : u" images");
  if (!image->note.empty()) comment += u"; " + image->note;
  // A sound image shows its size. Otherwise the value column carries the problem text.
  const std::u16string value = image->facts.Sound() ? ImageSizeText(image->facts) : image->facts.problem;
  AddRow(doc, ListId::Lower, rowIndex, u"+ Image", value, comment);
}

}  // namespace torv
