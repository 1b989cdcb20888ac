// BuildTree: the nodes that exist in this file, in a fixed order, and the
// status-bar facts derived from the headers.
#include <array>

#include "code/code_views.h"
#include "dispatch/navigation.h"
#include "document/document.h"
#include "document/machine_name.h"
#include "document/text.h"
#include "identify/identify_views.h"
#include "pictures/picture_views.h"
#include "views/views.h"

namespace torv {

namespace {

// Adds a node of the builder whose view adds no sub-nodes.
int AddLeafNode(Document& doc, std::u16string_view label, int level) {
  const int node = doc.tree.AddTreeNode(label, level);
  doc.tree.MarkAddsNoChildren(node);
  return node;
}

void AddStringNodes(Document& doc) {
  const int strings = AddLeafNode(doc, u"Strings in file", 1);
  for (auto label : {u"ASCII", u"UNICODE", u"URL", u"Registry", u"Suspicious"}) AddLeafNode(doc, label, 2);
  doc.tree.Expand(strings);
}

// The nodes beyond the structures come after every other node of the tree:
// "Identification" on PE files, "Entropy" on any file, "File map" on PE
// files, and "YARA" on any file once rules are configured.
void AddYaraNode(Document& doc) {
  if (!doc.scanSettings.yaraRulePaths.empty()) AddLeafNode(doc, kYaraLabel, 1);
}

// "Disassembly", with "Import references" under it, on a file with code.
void AddCodeNodes(Document& doc) {
  if (!HasCode(doc)) return;
  AddLeafNode(doc, kDisassemblyLabel, 1);
  AddLeafNode(doc, kImportReferencesLabel, 2);
}

void AddIdentificationNodes(Document& doc, bool withCode = false) {
  AddLeafNode(doc, kIdentificationLabel, 1);
  AddLeafNode(doc, kEntropyLabel, 1);
  AddLeafNode(doc, kFileMapLabel, 1);
  if (withCode) AddCodeNodes(doc);
  AddYaraNode(doc);
}

void SetNotPe(Document& doc) {
  doc.status.fileType = u"N/A";
  doc.status.fileTypeIcon = 0;
  doc.status.isPe = false;
}

// File type for the status bar, from the file header and optional header.
void SetFileType(Document& doc, uint64_t nt) {
  const FileImage& image = doc.image;
  const uint64_t directories = nt + (image.is64 ? 0x88 : 0x78);
  const bool dotNet = image.U32(directories + 14 * 8) != 0 && image.U32(directories + 14 * 8 + 4) >= 0x48;
  const uint16_t characteristics = image.U16(nt + 0x16);
  const uint16_t subsystem = image.U16(nt + 0x5C);
  if (characteristics & 0x2000) {
    doc.status.fileType = dotNet ? u"DLL(.Net)" : u"DLL";
    doc.status.fileTypeIcon = 33;
  } else if (subsystem == 1) {
    doc.status.fileType = u"Driver";
    doc.status.fileTypeIcon = 34;
    doc.image.isDriver = image.is64;
  } else {
    doc.status.fileType = dotNet ? u"EXE(.Net)" : u"EXE";
    doc.status.fileTypeIcon = 32;
  }
  doc.status.isPe = true;
}

// The directories whose views add sub-nodes: resources (their types), the
// load configuration (its tables) and the COM descriptor (the metadata).
bool DirectoryViewAddsNodes(uint32_t index) { return index == 2 || index == 10 || index == 14; }

void AddDirectoryNodes(Document& doc, uint64_t nt) {
  const FileImage& image = doc.image;
  const uint64_t count = nt + (image.is64 ? 0x84 : 0x74);
  const uint64_t directories = count + 4;
  const uint32_t n = std::min<uint32_t>(image.U32(count), 16);
  for (uint32_t i = 0; i < n; ++i) {
    if (image.U32(directories + i * 8) != 0 || image.U32(directories + i * 8 + 4) != 0) {
      const int node = doc.tree.AddTreeNode(DirectoryName(static_cast<int>(i)), 1);
      if (!DirectoryViewAddsNodes(i)) doc.tree.MarkAddsNoChildren(node);
    }
  }
}

}  // namespace

void BuildTree(Document& doc) {
  doc.childrenAdded = {};
  doc.tree.Clear();
  doc.nodeId = kNoNode;
  doc.upper.Clear();
  doc.lower.Clear();
  doc.lowerExists = false;
  FileImage& image = doc.image;
  image.is64 = false;
  image.isDriver = false;
  if (image.Size() == 0) return;
  if (!image.SafeRange(0, 64)) return;

  const int dosHeader = AddLeafNode(doc, u"DOS Header", 1);
  SelectNode(doc, dosHeader);

  const auto layout = LocateHeaders(image);
  const bool mz = image.U8(0) == 'M' && image.U8(1) == 'Z';
  if (!layout || !image.SafeRange(static_cast<uint64_t>(layout->ntHeaders), kNtHeaders32Size) || !mz) {
    SetNotPe(doc);
    AddStringNodes(doc);
    AddLeafNode(doc, kEntropyLabel, 1);
    AddYaraNode(doc);
    return;
  }
  const auto nt = static_cast<uint64_t>(layout->ntHeaders);
  image.is64 = image.U16(nt + 0x18) == 0x20B;
  image.imageBase = image.U32(nt + 0x34);
  image.machine = image.U16(nt + 4);
  if (image.is64) image.imageBase = image.U64(nt + 0x30);
  // The status facts are derived here for every PE file, also when the tree
  // stops early below, so the status bar never keeps another file's type.
  SetFileType(doc, nt);

  if (layout->ntHeaders > 0x80) AddLeafNode(doc, u"Rich Header", 1);
  const int ntNode = AddLeafNode(doc, u"NT Header", 1);
  AddLeafNode(doc, u"File Header", 2);
  doc.tree.Expand(ntNode);
  const int optional = AddLeafNode(doc, u"Optional Header", 2);
  AddLeafNode(doc, u"Data Directories", 3);
  doc.tree.Expand(optional);

  if (!image.SafeRange(layout->sectionTable, kSectionHeaderSize)) {
    AddIdentificationNodes(doc);
    return;
  }
  AddLeafNode(doc, u"Section Headers", 1);
  AddDirectoryNodes(doc, nt);
  if (image.U32(layout->dataDirectories + 2 * 8) != 0 && FindManifest(doc)) AddLeafNode(doc, u"AppManifest", 1);
  AddStringNodes(doc);
  AddIdentificationNodes(doc, true);
}

void Refresh(Document& doc) {
  if (!doc.image.Loaded()) return;
  BuildTree(doc);
}

std::array<StatusPart, 6> StatusParts(const Document& doc) {
  std::array<StatusPart, 6> parts;
  parts[0].value = doc.status.message;
  // Unsaved edits: "Modified" ahead of the file name or message.
  if (doc.history.Modified()) parts[0].label = kModifiedLabel;
  parts[1].label = u"      ";
  parts[2].label = u"      ";
  parts[3].label = u"Machine: ";
  parts[4].label = u"Sections: ";
  parts[5].label = u"ImageBase: ";
  if (!doc.image.Loaded()) return parts;
  parts[1].value = doc.status.fileType;
  parts[1].icon = doc.status.fileTypeIcon;
  if (!doc.status.isPe) return parts;
  const FileImage& image = doc.image;
  parts[2].value = image.is64 ? u"x64" : u"x86";
  parts[2].icon = 26;
  parts[3].value = std::u16string(MachineName(image.machine));
  if (const auto layout = LocateHeaders(image);
      layout && image.SafeRange(static_cast<uint64_t>(layout->ntHeaders), 4))
    parts[4].value = DecU(layout->numberOfSections);
  parts[5].value = u"0x" + HexMin(image.imageBase);
  return parts;
}

}  // namespace torv
