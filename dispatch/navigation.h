// Opening, the tree and the node dispatch: what runs the views. It sits above
// the views (document/ knows nothing of them); the shells, torv-cli and the
// tests drive a Document through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "pictures/resource_image.h"

namespace torv {

// The open procedure: strips a leading quote pair, maps the file copy-on-write
// (or reads it, where it cannot be mapped) through the platform, and on success replaces bytes and path and builds the tree. On
// any failure the previous file, path and tree stay; the status message says
// what happened. The caller records the path in the recent-files list first.
OpenStatus OpenDocument(Document& doc, std::u16string path);

// The same from bytes already read (tests, fuzzing, the CLI on stdin), or
// from an image already opened (OpenFileImage).
void LoadDocument(Document& doc, std::u16string path, std::vector<uint8_t> bytes);
void LoadDocument(Document& doc, std::u16string path, FileImage image);

// Rebuilds the tree from the bytes in memory and selects "DOS Header".
void BuildTree(Document& doc);
// Refresh: BuildTree without reading the disk; nothing without a file.
void Refresh(Document& doc);
// Takes back the last edit (or does again the last one taken back): the
// selected node's view is built again from the bytes as they now are, and the
// whole tree first when a header it is built from changed (the node of the
// same label is selected again where it still exists). Nothing when there is
// no step to apply.
std::optional<AppliedStep> UndoEdit(Document& doc);
std::optional<AppliedStep> RedoEdit(Document& doc);
// Runs the view of a node (the tree's selection change).
void SelectNode(Document& doc, int node);
// A row of the upper list was selected at `position`: fills the lower list
// with that row's detail where the view has one.
void SelectUpperRow(Document& doc, int64_t position);
// A row of the lower list was selected.
void SelectLowerRow(Document& doc, int64_t position);

// The filter text of a list changed.
void ChangeFilter(Document& doc, ListId list, std::u16string_view text);

// The region for the upper row whose Indx is given, by the current NodeId;
// nothing where the view offers no dump or the region is not in the file.
std::optional<DumpRegion> DumpRegionFor(const Document& doc, int32_t upperIndex);

// The image a resource entry holds, for the upper row whose Indx is given
// while a resource type node is selected; nothing when it holds none.
std::optional<SavedImage> ResourceImageOfRow(const Document& doc, int32_t upperIndex, ImageUse use);
// Adds the "+ Image" row (size and depth, or why the image cannot be shown)
// to the lower list of a resource entry that holds an image.
void AddResourceImageRow(Document& doc, int32_t upperIndex, int32_t rowIndex);

// Every node of the tree, in display order, after running each node's view
// once so that views which add sub-nodes have added them (they add them the
// first time they are shown). The selection is left on "DOS Header".
void ExpandAllNodes(Document& doc);
// The node labelled `label`; runs the views that add children first when no
// node has that label yet. -1 when none has it.
int FindNode(Document& doc, std::u16string_view label);
// Selects the "Disassembly" node and its row of `rva` (adding a row when no
// table names the address) and shows its instructions: the function there,
// or `count` instructions from it when count is not 0. False, with nothing
// selected, when the file has no "Disassembly" node.
bool DisassembleAt(Document& doc, uint32_t rva, uint32_t count = 0);
// The code address a row names, for the context menu's "Disassemble": the
// entry point field of the optional header, an export's RVA (the export
// functions), a function-table entry's BeginAddress, a TLS callback, an
// entry of the SafeSEH, guard-function, long-jump or EH-continuation tables.
std::optional<uint32_t> CodeAddressOfRow(const Document& doc, ListId list, int64_t position);

}  // namespace torv
