// The document behind one torv.Document: a Document with a lock, driven
// through the same functions as torv-cli (OpenDocument, SelectNode,
// SelectUpperRow, WriteCellValue), and results as plain C++ values that the
// bindings turn into Python objects after the lock is released. Nothing here
// knows Python, so every call may run without the interpreter's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/document.h"

namespace torv::py {

// What went wrong, for the Python exception class the bindings choose.
enum class FailureKind { Open, Node, Row, Edit, Save, Yara };

class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  FailureKind Kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// What the scans read from outside the file (torv-cli's options).
struct Settings {
  std::u16string suspiciousPath;
  std::u16string identificationRulesPath;
  int32_t minStringLength = 0;  // 0 gives 2
  std::vector<std::u16string> yaraRules;
  int32_t yaraTimeoutSeconds = 0;  // 0 gives 10
};

// The bytes behind a cell: where they lie, how many, and what they hold now.
struct FieldOut {
  uint64_t offset = 0;
  uint32_t size = 0;
  bool text = false;   // a name field: `bytes` holds it
  uint64_t value = 0;  // a number field: its value as stored
  std::string bytes;
};

struct RowOut {
  int32_t index = 0;
  std::vector<std::string> cells;                 // columns 1..n, as shown
  std::vector<std::string> marks;                 // per cell: "" or the mark's name
  std::vector<std::optional<FieldOut>> fields;    // per cell: the field behind it
};

struct ListOut {
  std::vector<std::string> columns;  // every title, "Indx" first
  std::vector<RowOut> rows;
};

struct NodeOut {
  int node = -1;        // position in the tree
  std::string label;
  int32_t nodeId = kNoNode;
  size_t rowCount = 0;
  std::vector<std::string> columns;
  bool hasLower = false;  // the view filled the lower list itself
};

struct TreeEntry {
  int node = 0;
  std::string label;
  int depth = 0;
  int icon = 0;
};

struct Status {
  std::vector<std::pair<std::string, std::string>> facts;  // torv-cli's JSON keys
  std::string message;
  bool isPe = false;
};

class Session {
 public:
  // Opening; Failure(Open) with the status text when the file cannot be shown.
  void OpenPath(const std::u16string& path, const Settings& settings);

  Status GetStatus() const;
  // Every node, after the views that add nodes have run once.
  std::vector<TreeEntry> Tree();
  // The node labelled `label` (its views run first when no node has it yet).
  int NodeOf(const std::u16string& label);
  // Shows a node; Failure(Node) for a position outside the tree.
  NodeOut Show(int node);
  // Upper rows [start, stop) of a node by position.
  ListOut Rows(int node, size_t start, size_t stop);
  // The lower list of the upper row whose Indx is `index`, or the node's own
  // lower list when `index` is empty; nothing when there is none.
  std::optional<ListOut> Lower(int node, std::optional<int32_t> index);

  // torv-cli --all's detail walk in one call: the node's own lower list and
  // each upper row's lower list (by position, bounded as torv-cli bounds it).
  struct Details {
    std::optional<ListOut> own;
    std::vector<std::pair<int32_t, ListOut>> rows;
    bool cut = false;
  };
  Details AllDetails(int node);

  // In-place editing: true when written, false when the text equals the
  // cell's (nothing to do); Failure(Edit/Row) otherwise.
  bool SetCell(int node, std::optional<int32_t> lowerOf, int32_t index, size_t column, const std::u16string& text);
  void Save(const std::u16string& path);
  std::vector<uint8_t> Bytes() const;
  // The file-information report over the bytes in memory and the file at
  // `path` (its size, type, attributes, times and digests).
  std::u16string Report(const std::u16string& path) const;
  std::u16string Path() const { return doc_.path; }

  // The string nodes with a minimum length (0: the settings' own).
  int StringsNode(int32_t minLength);
  // The "YARA" node over these rules (files or folders).
  int YaraNode(const std::vector<std::u16string>& rules, int32_t timeoutSeconds);

  std::mutex& Lock() { return mutex_; }

 private:
  void ApplySettings(const Settings& settings);
  void Forget();
  void Ensure(int node);
  ListOut ListRows(ListId list, size_t start, size_t stop);
  void ShowLowerOf(std::optional<int32_t> index);

  Document doc_;
  std::mutex mutex_;
  bool expanded_ = false;
  int shown_ = -1;              // the node whose view the lists hold
  int32_t shownNodeId_ = kNoNode;
  std::optional<int32_t> lowerOf_;  // the upper row the lower list details; empty: the node's own
};

}  // namespace torv::py
