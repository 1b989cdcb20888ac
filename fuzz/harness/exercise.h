// What every fuzz target does with a loaded document: run a node's view,
// read its cells, build every upper row's detail and dump region, filter and
// sort both lists, and try a few edits on a copy. The caps keep one input's
// work bounded whatever the file claims.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "document/document.h"

namespace torv::fuzz {

struct WorkBound {
  size_t maxNodes = 160;          // views may add children while selected
  size_t maxTouchRows = 96;       // rows per list whose cells are read
  size_t maxDetailRows = 48;      // upper rows whose detail is built
  size_t maxEditRows = 96;        // rows per list whose cells are edited
  size_t maxLowerEditRows = 4;    // upper rows whose lower list is edited
  size_t editTexts = 3;           // how many of the edit texts are tried (0: no edits)
  bool reshowEdits = true;        // refresh and run the node again on the edited bytes
  bool filterAndSort = true;      // filter and sort both lists after the details
};

// Reads the cells of the first `maxRows` visible rows, as a list control does
// when painting; returns the number of characters read.
size_t TouchCells(const ResultList& list, size_t maxRows);

// Selects `node` and exercises everything reachable from it (see above).
void ExerciseNode(Document& doc, int node, const WorkBound& bound);

// Exercises the nodes for which `wanted` holds, together with every node the
// views add under them, up to the bound's node count. Views add their
// children the first time they run, so the tree is walked while it grows.
void ExerciseNodes(Document& doc, const std::function<bool(std::u16string_view)>& wanted, const WorkBound& bound);

}  // namespace torv::fuzz
