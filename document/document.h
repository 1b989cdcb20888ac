// The document: everything one open file shows. The window procedure owns
// one; torv-cli and every test build their own. Views receive it explicitly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/cell_marks.h"
#include "document/edit_history.h"
#include "document/file_image.h"
#include "document/node_tree.h"
#include "document/result_list.h"
#include "document/scan_cache.h"

namespace torv {

inline constexpr int32_t kNoNode = -1;

enum class ListId { Upper, Lower };

// Which FileImage, view and upper row a RowStore was built for; the filter
// boxes reuse a store only while its owner still matches.
struct StoreOwner {
  uint64_t image = 0;  // Document::imageGeneration
  int32_t nodeId = kNoNode;
  int32_t upperIndex = -2;  // -1: built with the view; -2: invalid
};

// Row selection state shared by the lists, the context menu and the editor.
struct SelectionState {
  int64_t selectedPosition = -1;  // position of the row last selected in either list
  int clickedColumn = 0;          // column under the cursor when it was selected
  int32_t selectedIndex = -1;     // Indx of that row
  int32_t upperIndex = -1;        // Indx of the row last selected in the upper list
  int64_t upperPosition = -1;     // its position in the upper list
};

// Per-file flags of views that add sub-nodes once per loaded file.
struct ChildrenAdded {
  bool comDescriptor = false;
  bool metadataTables = false;
  bool resourceTypes = false;
  bool loadConfig = false;
  bool volatileMetadata = false;
};

// The status bar's facts, set by the open and the tree builder.
struct StatusFacts {
  std::u16string message;  // part 0: the file name or an "Err: ..." text
  std::u16string fileType; // part 1: "EXE", "DLL", "Driver", "N/A", ...
  int fileTypeIcon = 0;
  bool isPe = false;       // parts 2..5 are shown only for a PE file
};

struct StatusPart {
  std::u16string label;
  std::u16string value;
  int icon = -1;  // -1: none
};

// The "YARA" node's scan outcome (identify/yara_view.cpp).
struct YaraViewCache;
// The code nodes' facts and analysis (code/code_cache.cpp).
struct CodeViewCache;

struct Document {
  FileImage image;
  std::u16string path;
  uint64_t imageGeneration = 0;  // bumped whenever the bytes are replaced
  EditHistory history;           // the edits since the open, for undo and redo

  NodeTree tree;
  int32_t nodeId = kNoNode;
  std::u16string builtLabel;  // label of the node the upper list was built for
  ChildrenAdded childrenAdded;

  ResultList upper;
  ResultList lower;
  bool lowerExists = false;
  StoreOwner upperOwner;
  StoreOwner lowerOwner;
  bool building = false;      // inside a node selection's build
  bool sortAscending = true;  // the sort direction shared by both lists

  MarkChains marks;
  SelectionState selection;
  StatusFacts status;

  // String scans: their settings, the scan cache and the suspicious-hit cache.
  ScanSettings scanSettings;
  StringScanCache stringScan;
  SuspiciousCache suspicious;
  // The "YARA" node's last scan, while that node is selected.
  std::shared_ptr<const YaraViewCache> yara;
  // Keep one string scan for every string node of this FileImage instead of
  // scanning again at each selection (torv-cli --all; the window scans anew).
  bool keepStringScan = false;
  // The code nodes' facts and analysis, kept for this FileImage while the
  // requested addresses stay the same.
  std::shared_ptr<CodeViewCache> code;
  // Addresses the user asked to disassemble ("Disassemble", --disasm): each
  // is a row of "Disassembly". A non-zero count lists that many instructions
  // from `codeListingAt` instead of the function found there.
  std::vector<uint32_t> codeRequests;
  uint32_t codeListingAt = 0;
  uint32_t codeListingCount = 0;

  ResultList& List(ListId id) { return id == ListId::Upper ? upper : lower; }
  const ResultList& List(ListId id) const { return id == ListId::Upper ? upper : lower; }
};

// ---- open ------------------------------------------------------------------

enum class OpenStatus { Opened, EmptyPath, CannotOpen, Empty, TooLarge, NoMemory, ReadFailed };

// Removes one leading double quote and the last character with it.
std::u16string StripQuotes(std::u16string path);
// The command-line path rule: a text without a backslash is a file in the
// current directory; with one it is taken as it stands. Max 259 characters.
std::u16string CommandLinePath(std::u16string_view commandLine, std::u16string_view currentDirectory);
// Text after the last backslash (or slash), or the whole path.
std::u16string FileNameOf(std::u16string_view path);
// The window title for a path: "TORV - " + path, at most 259 characters.
// With `modified`, "*" stands before the path: "TORV - *C:\\dir\\file.exe".
std::u16string WindowTitle(std::u16string_view path, bool modified = false);

// ---- tree and dispatch -----------------------------------------------------

// Label of the node of data directory 0..15 ("DIRECTORY_ENTRY_EXPORT" ... "Reserved").
std::u16string_view DirectoryName(int index);

// A column header was clicked.
// False when the list has too many rows to sort in the memory the file
// allows: the order stays and the status message says so.
bool ClickColumn(Document& doc, ListId list, size_t column);
inline constexpr char16_t kTooManyRowsToSort[] = u"Err: Too many rows to sort";

// The label of part 0 while the document has unsaved edits.
inline constexpr char16_t kModifiedLabel[] = u"Modified: ";
// The six status-bar parts.
std::array<StatusPart, 6> StatusParts(const Document& doc);

// ---- helpers for views -----------------------------------------------------

// Adds a four-column row to a list (member, value, comment).
size_t AddRow(Document& doc, ListId list, int32_t index, std::u16string_view member, std::u16string_view value,
              std::u16string_view comment);
// Adds a four-column row to the upper list whose "Value" cell shows `field`.
size_t AddFieldRow(Document& doc, int32_t index, std::u16string_view member, std::u16string_view value,
                   std::u16string_view comment, const CellField& field);
// Marks a cell in the chain of the current NodeId (column 0 = "Value").
void MarkCell(Document& doc, int32_t row, int32_t column, Colour colour);
// The lower list, emptied and given its columns; its filter text stays.
ResultList& PrepareLowerList(Document& doc, std::vector<Column> columns);
// The standard upper columns: "Indx" 0, "Member" 178, "Value" 132, "Comment" 350.
std::vector<Column> StandardColumns();

// ---- dumping ---------------------------------------------------------------

// A slice of the FileImage that "Dump..." writes, with the name the save
// dialog suggests.
struct DumpRegion {
  std::u16string suggestedName;
  uint64_t offset = 0;
  uint64_t length = 0;
};
// The name the save dialog starts with: empty when the suggestion contains
// any of \ / : ? " < > |, else the suggestion cut to 1023 characters.
std::u16string SaveDialogSuggestion(std::u16string_view name);

// ---- editing ---------------------------------------------------------------

// Writes typed text into the field behind a cell: the row is named by its
// Indx, the column as displayed. False (nothing written) for a cell without a
// field or an empty text. On success the cell shows the text as typed, and
// the write is one step of the edit history ("edit of " and the field's
// name); `outcome` receives what the history did with it.
bool WriteCellValue(Document& doc, ListId list, int32_t index, size_t column, std::u16string_view text,
                    RecordOutcome* outcome = nullptr);

}  // namespace torv
