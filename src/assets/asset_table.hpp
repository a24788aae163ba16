#pragma once
// The web interface embedded in the program: every file of the web build,
// brotli-compressed, behind a perfect hash over its path. The table is
// generated at build time (tools/asset_table_gen.cpp) as constant data and
// never changes, so any number of requests may read it at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zorvik::assets {

// One file: its path under the web root with a leading "/" ("/index.html"),
// its compressed bytes and its size once decompressed.
struct AssetEntry {
  std::string_view path;
  std::string_view compressed;
  std::size_t size = 0;
};

// A script the shell injects into every page, with the policy source
// expression that allows it: "'sha256-" + Base64(SHA-256(source)) + "'".
struct PageScript {
  std::string_view name;
  std::string_view source;
  std::string_view csp_hash;
};

// Per-bucket displacement pair of the perfect hash (see perfect_hash.hpp).
struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct AssetTable {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;  // one per bucket
  std::span<const AssetEntry> entries;          // in slot order
  std::span<const PageScript> page_scripts;     // in injection order
};

// The entry stored under exactly `path`, or nullptr. One hash computation,
// one bucket, one slot, one comparison.
const AssetEntry* find(const AssetTable& table, std::string_view path) noexcept;

// The table of the web build, compiled into the program (library zorvik_assets).
const AssetTable& embedded_asset_table() noexcept;

}  // namespace zorvik::assets
