// The bodies of the fuzz targets: each target file is one call to these, so
// a new subsystem gets its target by naming its directories or its nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "fuzz/harness/exercise.h"

namespace torv::fuzz {

// Inputs longer than this are refused (not added to the corpus).
constexpr size_t kMaxFileInput = 2u << 20;

// The bound of the subsystem targets: fewer nodes and rows than the open
// target, and no filter, sort or edits (the cell-edit and open targets try
// those), so that each target runs many inputs per second.
WorkBound SubsystemBound();

// Builds an image around the input (see directory_image.h) whose chosen
// directory points at the payload, then exercises that directory's node and
// every node its views add (and "AppManifest" for the resources).
int FuzzDirectories(const uint8_t* data, size_t size, std::initializer_list<int> directories,
                    const WorkBound& bound = SubsystemBound());

// Opens the input as a file and exercises the nodes `wanted` names (and
// their children).
int FuzzFileNodes(const uint8_t* data, size_t size, const std::function<bool(std::u16string_view)>& wanted,
                  const WorkBound& bound = SubsystemBound());

}  // namespace torv::fuzz
