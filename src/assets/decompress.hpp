#pragma once
// Brotli decompression of one table entry into a fresh buffer.

#include <optional>
#include <string>

#include "src/assets/asset_table.hpp"

namespace zorvik::assets {

// The entry's bytes, or nothing when its data is not a complete brotli stream
// of exactly the recorded size.
std::optional<std::string> decompress(const AssetEntry& entry);

}  // namespace zorvik::assets
