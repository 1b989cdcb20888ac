// Names of the tools that the linker's Rich block records, by product id.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace torv {

// The build whose entries are named by a small table of their own.
inline constexpr uint16_t kVs2017OverrideBuild = 25834;

// The product name of a Rich entry; nothing for an id without a name (id 0
// has none). Entries of build 25834 are named only for ids 255..261.
std::optional<std::u16string_view> RichProductName(uint16_t productId, uint16_t build);

}  // namespace torv
