// torv-cli --all: every node of the tree with its upper list and, for every
// upper row, that row's lower list; as text or as one JSON document with one
// object per node. Output goes out node by node through `write`.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "cli/cli_output.h"

namespace torv::cli {

// What one node may print at most, so that a pathological file cannot print
// for ever: the lower lists of its first kMaxDetailedRows upper rows, and no
// further lower lists once they hold kMaxLowerRowsPerNode rows together.
// A node cut short says so ("detailsCut" in JSON).
inline constexpr size_t kMaxDetailedRows = 100000;
inline constexpr size_t kMaxLowerRowsPerNode = 2000000;

struct AllLimits {
  size_t detailedRows = kMaxDetailedRows;
  size_t lowerRowsPerNode = kMaxLowerRowsPerNode;
};

enum class AllFormat { Text, Json };

void WriteAllNodes(Document& doc, AllFormat format, MarkStyle style, OutputWriter& out, AllLimits limits = {});
// The same into a function that takes the output piece by piece.
void WriteAllNodes(Document& doc, AllFormat format, MarkStyle style, const std::function<void(std::string_view)>& write,
                   AllLimits limits = {});

}  // namespace torv::cli
