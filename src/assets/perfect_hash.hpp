#pragma once
// Perfect hash over the asset paths ("hash, displace"). A 64-bit key seeds
// SipHash-2-4; the one 64-bit hash of a path is split into a bucket selector g
// and two slot terms f1, f2. Each bucket has one displacement pair (d1, d2)
// chosen at build time so that the paths of every bucket land on distinct free
// slots:
//
//   bucket = g mod buckets
//   slot   = (f2 + f1 * d1 + d2) mod slots      (slots = number of paths)
//
// The build-time search lives here too, so the generator and the lookup can
// never disagree on the formula.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/assets/asset_table.hpp"

namespace zorvik::assets::phf {

// Each field holds 21 or 22 bits of the hash, so products stay far below
// 2^64 for any table smaller than kMaxKeys.
inline constexpr std::size_t kMaxKeys = std::size_t{1} << 20;

struct Hashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

std::uint64_t siphash24(std::string_view data, std::uint64_t key) noexcept;
Hashes hashes(std::string_view path, std::uint64_t key) noexcept;
std::size_t slot_of(const Hashes& h, Displacement d, std::size_t slots) noexcept;

struct Layout {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;  // one per bucket
  std::vector<std::size_t> slot_to_key;     // slot -> index into the input keys
};

// Finds a key and the displacements for `keys`. Deterministic (the same keys
// give the same layout). Nothing when two keys are equal or there are kMaxKeys
// or more; otherwise it retries keys, and then smaller buckets, until it fits.
std::optional<Layout> build(std::span<const std::string_view> keys);

}  // namespace zorvik::assets::phf
